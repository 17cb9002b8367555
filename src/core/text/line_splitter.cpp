#include "core/text/line_splitter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zq {
namespace {

inline bool IsBreak(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

// The first CR, LF or NUL in [p, end), or end. One pass that looks for all three at
// once: three memchr calls per line would read every line three times.
const char* FindBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, nul));
        if (const int mask = _mm_movemask_epi8(hits)) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p < end && !IsBreak(*p)) ++p;
    return p;
}

}  // namespace

bool LineSplitter::Next(std::string_view& line) {
    if (pos_ == end_ || *pos_ == '\0') return false;
    const char* e = FindBreak(pos_, end_);
    line = std::string_view(pos_, static_cast<size_t>(e - pos_));
    if (e < end_ && *e == '\r') ++e;
    if (e < end_ && *e == '\n') ++e;
    pos_ = e;
    return true;
}

}  // namespace zq
