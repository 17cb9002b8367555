#include "core/text/sections.h"

#include "core/text/line_splitter.h"
#include "core/text/mb_string.h"
#include "platform/atomic_file.h"

namespace zq {
namespace {

std::string StartMarker(std::string_view name) {
    return "<!--" + std::string(name) + "-->";
}
std::string EndMarker(std::string_view name) {
    return "<!--/" + std::string(name) + "-->";
}

// Every line of text followed by CR LF.
std::string WithCrLfLines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    LineSplitter lines(text);
    for (std::string_view line; lines.Next(line);) out.append(line).append("\r\n");
    return out;
}

}  // namespace

std::string WrapSection(std::string_view name, std::string_view content) {
    return StartMarker(name) + std::string(content) + EndMarker(name);
}

std::string ExtractSection(std::string_view text, std::string_view name) {
    std::string copy(text);
    return ExtractBetween(copy, StartMarker(name), EndMarker(name));
}

std::string ExtractBetween(std::string& source, std::string_view start_marker, std::string_view end_marker) {
    if (start_marker.empty() || end_marker.empty()) return {};
    // Both markers are searched from the start of source, so an end marker that stands
    // before the start marker makes the whole search fail.
    const int b = MbPos(start_marker, source);
    const int c = MbPos(end_marker, source);
    if (b == 0 || c == 0 || c < b) return {};
    const int start_length = MbLength(start_marker);
    std::string content = TrimLineBreaks(MbCopy(source, b + start_length, c - b - start_length));
    MbDelete(source, b, c + MbLength(end_marker) - b);
    return content;
}

std::string LoadTextFile(const std::string& file_name) {
    std::string bytes;
    if (!ReadWholeFile(file_name, bytes)) return std::string(kFileLoadError);
    return WithCrLfLines(bytes);
}

bool SaveTextFile(const std::string& file_name, std::string_view text, std::string* error) {
    return WriteFileAtomically(file_name, WithCrLfLines(text), error);
}

}  // namespace zq
