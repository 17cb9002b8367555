#include "core/text/jcode.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/text/markup.h"
#include "core/text/utf8_to_sjis.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

// Only the start of a text is looked at for the binary and UTF-8 tests.
constexpr size_t kScanLimit = 512;
constexpr unsigned char kEsc = 0x1B;

bool In(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// JIS X 0208 row/cell bytes (7-bit) to their Shift-JIS pair, in 8-bit arithmetic.
void JisPairToSjis(unsigned char j1, unsigned char j2, char* out) {
    const auto s1 =
        static_cast<unsigned char>((static_cast<unsigned char>(j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
    unsigned char s2;
    if ((j1 & 1) == 0) {
        s2 = static_cast<unsigned char>(j2 + 0x7E);
    } else {
        s2 = static_cast<unsigned char>(j2 <= 0x5F ? j2 + 0x1F : j2 + 0x20);
    }
    out[0] = static_cast<char>(s1);
    out[1] = static_cast<char>(s2);
}

// ConvertJapaneseCode once the code is known.
std::string ConvertFrom(TextCode code, std::string_view text) {
    switch (code) {
        case tcJis:
        case tcJisOld:
            return JisToSjis(text);
        case tcEuc:
            return EucToSjis(text);
        default:
            return std::string(text);
    }
}

// UTF-16 units to CP932, up to the first zero unit; characters CP932 lacks are kept as
// their references.
std::string UnitsToSystemCode(std::u16string& units) {
    const size_t zero = units.find(u'\0');
    if (zero != std::u16string::npos) units.resize(zero);
    return MarkupUtf16ToCp932(units);
}

bool IsUtf8Name(std::string_view charset) {
    while (!charset.empty() && (charset.front() == ' ' || charset.front() == '"' || charset.front() == '\''))
        charset.remove_prefix(1);
    while (!charset.empty() && (charset.back() == ' ' || charset.back() == '"' || charset.back() == '\''))
        charset.remove_suffix(1);
    return EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8");
}

// A declaration counts where it declares: the encoding of the XML prolog at the very
// start, or a meta tag before the body. An article that mentions "charset=UTF-8"
// declares nothing.
bool DeclaresUtf8(std::string_view text) {
    size_t start = 0;
    if (text.starts_with("\xEF\xBB\xBF")) start = 3;
    while (start < text.size() &&
           (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
        ++start;
    if (text.compare(start, 5, "<?xml") == 0) {
        const size_t end = text.find("?>", start);
        const auto prolog = NextTag(text.substr(0, end == std::string_view::npos ? text.size() : end), start);
        if (prolog) {
            const auto encoding = TagAttribute(prolog->attributes, "encoding");
            if (encoding) return IsUtf8Name(*encoding);
        }
    }
    for (auto tag = NextTag(text, 0); tag; tag = NextTag(text, tag->end)) {
        if (EqualsNoCase(tag->name, "body")) break;
        if (!EqualsNoCase(tag->name, "meta")) continue;
        if (const auto charset = TagAttribute(tag->attributes, "charset")) return IsUtf8Name(*charset);
        const auto content = TagAttribute(tag->attributes, "content");
        if (!content) continue;
        const size_t at = FindNoCase(*content, "charset");
        if (at == std::string_view::npos) continue;
        std::string_view value = content->substr(at + 7);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (!value.starts_with("=")) continue;
        value.remove_prefix(1);
        return IsUtf8Name(value.substr(0, value.find(';')));
    }
    return false;
}

}  // namespace

TextCode DetectTextEncoding(std::string_view text) {
    const size_t n = text.size();
    if (n == 0) return tcBinary;
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (n >= 2 && at(0) == 0xFF && at(1) == 0xFE) return tcUtf16Le;
    if (n >= 2 && at(0) == 0xFE && at(1) == 0xFF) return tcUtf16Be;
    if (n >= 4 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return tcUtf8Bom;

    // Every well-formed sequence counts, whatever its length: pages hold accented
    // letters and emoji as well as kana and kanji. One malformed sequence sends the text
    // to the Japanese-code test. A sequence cut off by the end of the text (a body cut
    // short) ends the scan without judging it.
    // Sequences start below length - 5 (0-based), as they always have.
    const size_t limit = n > 5 ? std::min(kScanLimit, n - 5) : 0;
    bool utf8 = false;
    for (size_t i = 0; i < limit;) {
        const unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (In(c, 0xC2, 0xDF)) {
            length = 2;
        } else if (In(c, 0xE0, 0xEF)) {
            length = 3;
            if (c == 0xE0) low = 0xA0;   // overlong
            if (c == 0xED) high = 0x9F;  // surrogates
        } else if (In(c, 0xF0, 0xF4)) {
            length = 4;
            if (c == 0xF0) low = 0x90;   // overlong
            if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
        }
        if (length == 0) {
            utf8 = false;
            break;
        }
        if (n - i < length) break;
        bool ok = In(at(i + 1), low, high);
        for (size_t k = 2; k < length && ok; ++k) ok = In(at(i + k), 0x80, 0xBF);
        if (!ok) {
            utf8 = false;
            break;
        }
        utf8 = true;
        i += length;
    }
    return utf8 ? tcUtf8 : DetectJapaneseCode(text);
}

TextCode DetectJapaneseCode(std::string_view text) {
    const size_t n = text.size();
    if (n == 0) return tcAscii;
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const size_t binary_limit = std::min(kScanLimit, n - 1);
    for (size_t i = 0; i < binary_limit; ++i) {
        if (at(i) < 0x08 || at(i) == 0xFF) return tcBinary;
    }

    // The last byte never starts a test, so the byte after c always exists.
    TextCode code = tcAscii;
    size_t i = 0;
    while ((code == tcAscii || code == tcEucOrSjis) && i + 1 < n) {
        const unsigned char c = at(i++);
        if (c == kEsc) {
            const unsigned char d = at(i++);
            if (d == '$' && i < n) {
                const unsigned char e = at(i++);
                if (e == 'B') {
                    code = tcJis;
                } else if (e == '@') {
                    code = tcJisOld;
                }
            }
        } else if (c < 0x08 || c == 0xFF) {
            code = tcBinary;
        } else if (c <= 0x7F) {
            // ASCII
        } else if (c == 0x8F && i + 1 < n && In(at(i), 0xA1, 0xFE) && In(at(i + 1), 0xA1, 0xFE)) {
            // A JIS X 0212 character of EUC-JP, or a Shift-JIS kanji of the 8F row and
            // what follows it: the bytes after it decide.
            code = tcEucOrSjis;
            i += 2;
        } else if (In(c, 0x81, 0x8D) || In(c, 0x8F, 0x9F)) {
            code = tcSjis;
        } else if (c == 0x8E) {
            const unsigned char d = at(i++);
            if (In(d, 0x40, 0x7E) || In(d, 0x80, 0xA0) || In(d, 0xE0, 0xFC)) {
                code = tcSjis;
            } else if (In(d, 0xA1, 0xDF)) {
                code = tcEucOrSjis;
            }
        } else if (In(c, 0xA1, 0xDF)) {
            const unsigned char d = at(i++);
            if (In(d, 0xF0, 0xFE)) {
                code = tcEuc;
            } else if (In(d, 0xA1, 0xDF)) {
                code = tcEucOrSjis;
            } else if (In(d, 0xE0, 0xEF)) {
                // A half-width katakana before a Shift-JIS lead byte, or two EUC-JP
                // characters: read on until a byte only one of the codes can hold.
                code = tcEucOrSjis;
                while (i < n && at(i) >= 0x40 && code == tcEucOrSjis) {
                    const unsigned char e = at(i++);
                    if (In(e, 0x81, 0x8D) || In(e, 0x8F, 0x9C)) {
                        code = tcSjis;
                    } else if (e == 0xFD || e == 0xFE) {
                        code = tcEuc;
                    }
                }
                // The byte below 0x40 that ends the run has been looked at too.
                if (code == tcEucOrSjis && i < n) ++i;
            } else if (d <= 0x9F) {
                code = tcSjis;
            }
        } else if (In(c, 0xFA, 0xFC)) {
            // IBM extensions of CP932 (髙, 﨑); in EUC-JP these rows hold no character,
            // so only a second byte CP932 cannot have makes it EUC-JP.
            const unsigned char d = at(i++);
            if (In(d, 0x40, 0x7E) || In(d, 0x80, 0xFC)) {
                code = tcSjis;
            } else if (d == 0xFD || d == 0xFE) {
                code = tcEuc;
            }
        } else if (In(c, 0xF0, 0xFE)) {
            code = tcEuc;
        } else if (In(c, 0xE0, 0xEF)) {
            const unsigned char d = at(i++);
            if (In(d, 0x40, 0x7E) || In(d, 0x80, 0xA0)) {
                code = tcSjis;
            } else if (d == 0xFD || d == 0xFE) {
                code = tcEuc;
            } else if (In(d, 0xA1, 0xFC)) {
                code = tcEucOrSjis;
            }
        }
        // 0x80 and 0xA0: nothing
    }
    return code;
}

std::string ConvertJapaneseCode(std::string_view text) {
    return ConvertFrom(DetectJapaneseCode(text), text);
}

std::string JisToSjis(std::string_view text) {
    std::string out(text.size(), '\0');
    char* o = out.data();
    // ESC $ sets double-byte mode, ESC ( I half-width katakana, any other ESC ( the
    // single-byte mode.
    enum class Mode { Single, Double, Kana } mode = Mode::Single;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (static_cast<unsigned char>(text[i]) == kEsc) {
            // Every escape takes three bytes; one cut off by the end ends the text.
            if (n - i < 3) break;
            if (text[i + 1] == '$') {
                mode = Mode::Double;
            } else if (text[i + 1] == '(') {
                mode = text[i + 2] == 'I' ? Mode::Kana : Mode::Single;
            }
            i += 3;
        } else if (mode == Mode::Double) {
            // Every two bytes are a pair, whatever they are; a lone last byte is half
            // a character and is dropped.
            if (n - i < 2) break;
            JisPairToSjis(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(text[i + 1]), o);
            o += 2;
            i += 2;
        } else if (mode == Mode::Kana && In(static_cast<unsigned char>(text[i]), 0x21, 0x5F)) {
            // The 7-bit code of a half-width katakana is its CP932 byte less 0x80.
            *o++ = static_cast<char>(static_cast<unsigned char>(text[i++]) + 0x80);
        } else {
            *o++ = text[i++];
        }
    }
    const size_t length = static_cast<size_t>(o - out.data());
    const void* zero = std::memchr(out.data(), '\0', length);
    out.resize(zero ? static_cast<size_t>(static_cast<const char*>(zero) - out.data()) : length);
    return out;
}

std::string EucToSjis(std::string_view text) {
    std::string out(text.size(), '\0');
    char* o = out.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x80 || c == 0xFF) {
            *o++ = text[i++];
        } else if (n - i < 2) {
            // A lead byte cut off by the end of the text.
            break;
        } else if (c == 0x8E) {
            // Half-width katakana: its Shift-JIS code follows the marker.
            *o++ = text[i + 1];
            i += 2;
        } else if (c == 0x8F) {
            // One JIS X 0212 character in three bytes: CP932 has some of them (among
            // its IBM extensions), the rest become '?'. Taken as a pair it would put
            // every later character out of step.
            if (n - i < 3) break;
            const std::string converted = EucJpToCp932(text.substr(i, 3));
            const size_t length = std::min<size_t>(converted.size(), 2);
            std::memcpy(o, converted.data(), length);
            o += length;
            i += 3;
        } else {
            JisPairToSjis(c & 0x7F, static_cast<unsigned char>(text[i + 1]) & 0x7F, o);
            o += 2;
            i += 2;
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string Utf8ToSystemCode(std::string_view text) {
    const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    if (zero) text = text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data()));
    try {
        return MarkupUtf8ToCp932(text);
    } catch (const std::runtime_error&) {
        // Only when iconv cannot open the converter at all.
        throw TextCodeError(Sjis("UTF8の文字列変換に失敗しました."));
    }
}

std::string Utf8BomToSystemCode(std::string_view text) {
    return Utf8ToSystemCode(text.size() > 3 ? text.substr(3) : std::string_view());
}

std::string Utf8DecodeOrEmpty(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    auto continuation = [&](size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    auto low6 = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i]) & 0x3F); };
    for (size_t i = 0; i < text.size();) {
        const auto b1 = static_cast<unsigned char>(text[i]);
        if (b1 < 0x80) {
            units.push_back(b1);
            ++i;
        } else if (b1 >= 0xF0 && b1 <= 0xF7) {
            // Four bytes: a character beyond the 16-bit range (emoji are common on
            // today's pages). Read as three bytes, its last byte would fail as a lead and
            // the whole page would come back empty.
            if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return {};
            const char32_t c =
                static_cast<char32_t>((b1 & 0x07) << 18 | low6(i + 1) << 12 | low6(i + 2) << 6 | low6(i + 3));
            if (c >= 0x10000 && c <= 0x10FFFF) {
                units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                units.append(2, u'\uFFFD');
            }
            i += 4;
        } else if (b1 & 0x20) {
            if (!continuation(i + 1) || !continuation(i + 2)) return {};
            units.push_back(static_cast<char16_t>((b1 & 0x0F) << 12 | low6(i + 1) << 6 | low6(i + 2)));
            i += 3;
        } else {
            if (!continuation(i + 1)) return {};
            units.push_back(static_cast<char16_t>((b1 & 0x3F) << 6 | low6(i + 1)));
            i += 2;
        }
    }
    return UnitsToSystemCode(units);
}

std::string ConvertToSystemCode(std::string_view text, int mode) {
    switch (mode) {
        case kConvertAuto: {
            const TextCode code = DetectTextEncoding(text);
            switch (code) {
                case tcUtf8Bom:
                    return Utf8BomToSystemCode(text);
                case tcUtf8:
                    return Utf8ToSystemCode(text);
                case tcUtf16Le:
                case tcUtf16Be:
                    return {};
                default:
                    // Codes 0 to 6 come from DetectJapaneseCode, so there is no need to
                    // detect again.
                    return ConvertFrom(code, text);
            }
        }
        case kConvertNone:
            return std::string(text);
        case kConvertUtf8:
            return Utf8DecodeOrEmpty(text);
        case kConvertEuc:
            return EucToSjis(text);
        default:
            return {};
    }
}

namespace {

// Where the piece of a UTF-8 text that starts at from ends: after the first line end at
// or beyond from + piece_bytes that lies outside every CDATA section (inside one an "&"
// is read with what follows it); the end of the text when there is none.
size_t NextPieceEnd(std::string_view text, size_t from, size_t piece_bytes) {
    constexpr std::string_view kOpen = "<![CDATA[";
    const size_t target = from + std::max<size_t>(piece_bytes, 1);
    if (target >= text.size()) return text.size();
    for (size_t outside = from;;) {
        const size_t open = text.find(kOpen, outside);
        const size_t outside_end = open == std::string_view::npos ? text.size() : open;
        if (outside_end > target) {
            const size_t line_end = text.find('\n', std::max(outside, target));
            if (line_end < outside_end) return line_end + 1;
        }
        if (open == std::string_view::npos) return text.size();
        const size_t close = text.find("]]>", open + kOpen.size());
        if (close == std::string_view::npos) return text.size();
        outside = close + 3;
    }
}

// Utf8ToSystemCode of a text without a zero byte, piece by piece: the first piece is always
// decoded, stop is looked at before each of the others.
std::string Utf8PiecesToSystemCode(std::string_view text, const std::function<bool()>& stop, bool* stopped,
                                   size_t piece_bytes) {
    // A text of one piece is converted as it is, with no copy into the pieces' string.
    if (NextPieceEnd(text, 0, piece_bytes) == text.size()) return Utf8ToSystemCode(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t from = 0; from < text.size();) {
        if (from > 0 && stop && stop()) {
            if (stopped) *stopped = true;
            break;
        }
        const size_t end = NextPieceEnd(text, from, piece_bytes);
        out += Utf8ToSystemCode(text.substr(from, end - from));
        from = end;
    }
    return out;
}

std::string_view UpToZero(std::string_view text) {
    const void* zero = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
    return zero ? text.substr(0, static_cast<size_t>(static_cast<const char*>(zero) - text.data())) : text;
}

// The length of text without a UTF-8 character cut by its end.
size_t WithoutCutCharacter(std::string_view text) {
    for (int back = 1; back <= 3 && back <= static_cast<int>(text.size()); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - static_cast<size_t>(back)]);
        if ((c & 0xC0) == 0x80) continue;
        if (c >= 0xC0) {
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (length > back) return text.size() - static_cast<size_t>(back);
        }
        break;
    }
    return text.size();
}

}  // namespace

bool PlainlyNotUtf8(std::string_view text) {
    // Counted, not judged by the first fault: one stray byte in a long UTF-8 feed is a
    // fault of that feed, a Shift-JIS page that claims UTF-8 is wrong throughout.
    size_t valid = 0;
    size_t invalid = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        for (int k = 1; k < length; ++k) {
            if (i + static_cast<size_t>(k) >= text.size()) {
                length = -1;  // cut by the end: neither
                break;
            }
            if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) {
                length = 0;
                break;
            }
        }
        if (length < 0) break;
        if (length == 0) {
            ++invalid;
            ++i;
        } else {
            ++valid;
            i += static_cast<size_t>(length);
        }
    }
    return invalid > 0 && invalid >= valid;
}

std::string DecodeWebText(std::string_view text, bool strict) {
    // The whole text as one piece.
    return DecodeWebText(text, strict, {}, nullptr, text.size());
}

std::string DecodeWebText(std::string_view text, bool strict, const std::function<bool()>& stop,
                          bool* stopped, size_t piece_bytes) {
    if (stopped) *stopped = false;
    if (DeclaresUtf8(text)) {
        // A text that is plainly something else keeps the strict decoder's error; one that
        // is UTF-8 with a bad byte or a cut last character is read for what it holds: a
        // character cut by the end of the text (a download cut at its size limit) is
        // dropped rather than shown as a '?' per byte.
        if (strict && PlainlyNotUtf8(text)) return Utf8ToSjis(text);
        text = UpToZero(text);
        return Utf8PiecesToSystemCode(text.substr(0, WithoutCutCharacter(text)), stop, stopped, piece_bytes);
    }
    // As ConvertToSystemCode's automatic mode.
    const TextCode code = DetectTextEncoding(text);
    switch (code) {
        case tcUtf8Bom:
            return Utf8PiecesToSystemCode(UpToZero(text.size() > 3 ? text.substr(3) : std::string_view()),
                                          stop, stopped, piece_bytes);
        case tcUtf8:
            return Utf8PiecesToSystemCode(UpToZero(text), stop, stopped, piece_bytes);
        case tcUtf16Le:
        case tcUtf16Be:
            return std::string();
        default:
            // The other codes convert in one quick pass (Shift-JIS is copied); JIS and
            // EUC-JP could not be cut at just any line end.
            return ConvertFrom(code, text);
    }
}

}  // namespace zq
