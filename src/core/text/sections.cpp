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
    return (text.empty() || text.back() == '\n') && HasOnlyCrLfBreaks(text);
}

bool HasOnlyCrLfBreaks(std::string_view text) {
    const char* const p = text.data();
    const size_t n = text.size();
    // Each CR needs an LF after it and each LF a CR before it; NUL and Ctrl-Z may not
    // occur at all.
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
    if (n > 0 && !fits(0)) return false;
    size_t i = 1;
#if defined(__SSE2__)
    // Whole catalogues pass through here, so 16 bytes are judged at a time, each against
    // its neighbours in the blocks one byte before and one byte after.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    const __m128i sub = _mm_set1_epi8('\x1a');
    for (; i + 16 < n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(v, cr));
        const __m128i lone_lf = _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(v, lf));
        const __m128i bad = _mm_or_si128(_mm_or_si128(lone_cr, lone_lf),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, sub)));
        if (_mm_movemask_epi8(bad) != 0) return false;
    }
#endif
    for (; i < n; ++i)
        if (!fits(i)) return false;
    return true;
}

std::string ToCrLfText(std::string_view text) {
    return IsCrLfText(text) ? std::string(text) : WithCrLfLines(text);
}

bool SaveTextFile(const std::string& file_name, std::string_view text, std::string* error) {
    // A text already in its written form, as a whole catalogue usually is, goes out
    // without being copied line by line.
    if (IsCrLfText(text)) return WriteFileAtomically(file_name, text, error);
    return WriteFileAtomically(file_name, WithCrLfLines(text), error);
}

}  // namespace zq
