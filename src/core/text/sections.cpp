#include "core/text/sections.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    return std::string(SectionContent(text, name));
}

std::string_view SectionContent(std::string_view text, std::string_view name) {
    // As ExtractBetween finds it, without copying the text to cut the section out. Both
    // markers end in '>', a whole character, so the content starts at a character start.
    const std::string start = StartMarker(name);
    const size_t b = FindAtCharStart(text, start);
    const size_t c = FindAtCharStart(text, EndMarker(name));
    if (b == std::string_view::npos || c == std::string_view::npos || c < b + start.size()) return {};
    std::string_view content = text.substr(b + start.size(), c - b - start.size());
    while (content.size() >= 2 && content.substr(0, 2) == "\r\n") content.remove_prefix(2);
    while (content.size() >= 2 && content.substr(content.size() - 2) == "\r\n") content.remove_suffix(2);
    return content;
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

bool IsCrLfText(std::string_view text) {
    if (!text.empty() && text.back() != '\n') return false;
    const char* const p = text.data();
    const size_t n = text.size();
    // Judged at every CR, LF, NUL and Ctrl-Z byte alone: a CR needs an LF after it and an
    // LF a CR before it. Whole catalogues pass through here, so the bytes are scanned
    // 16 at a time.
    auto fits = [&](size_t i) {
        switch (p[i]) {
            case '\r':
                return i + 1 < n && p[i + 1] == '\n';
            case '\n':
                return i > 0 && p[i - 1] == '\r';
            case '\0':
            case '\x1a':
                return false;
            default:
                return true;
        }
    };
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    const __m128i sub = _mm_set1_epi8('\x1a');
    for (; n - i >= 16; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                          _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, sub)));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1)
            if (!fits(i + static_cast<size_t>(__builtin_ctz(mask)))) return false;
    }
#endif
    for (; i < n; ++i)
        if (!fits(i)) return false;
    return true;
}

bool SaveTextFile(const std::string& file_name, std::string_view text, std::string* error) {
    // A text already in its written form, as a whole catalogue usually is, goes out
    // without being copied line by line.
    if (IsCrLfText(text)) return WriteFileAtomically(file_name, text, error);
    return WriteFileAtomically(file_name, WithCrLfLines(text), error);
}

}  // namespace zq
