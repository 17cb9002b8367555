#include "platform/code_page.h"
#include "platform/kept_text.h"

#include <iconv.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace zq {
namespace {

// One iconv handle per direction and thread: opening one costs far more than a
// conversion of a short text, and a handle must not be shared between threads.
class IconvHandle final {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error("iconv cannot convert to " + std::string(to));
    }
    ~IconvHandle() { iconv_close(cd_); }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

int Utf8SequenceLength(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
        if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// Converts with iconv and appends to out, replacing every unconvertible or malformed
// input unit by '?'. step(in, pos) tells how many input bytes make the unit at pos (at
// least 1). out must have room for the result; it grows when iconv reports that it is full.
template <typename Step>
void ConvertAppend(iconv_t cd, std::string_view in, std::string& out, size_t& used, Step step) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    if (out.size() < used + in.size() + 16) out.resize(used + in.size() * 2 + 16);
    char* dst = out.data() + used;
    size_t dst_left = out.size() - used;
    auto grow = [&] {
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
    };
    while (src_left > 0) {
        const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
        const int error = errno;
        used = static_cast<size_t>(dst - out.data());
        if (rc != static_cast<size_t>(-1)) break;
        if (error == E2BIG) {
            grow();
            continue;
        }
        // EILSEQ or EINVAL: skip one unit of input and write '?'.
        if (dst_left == 0) grow();
        *dst++ = '?';
        --dst_left;
        ++used;
        const size_t pos = in.size() - src_left;
        const size_t n = std::min(src_left, static_cast<size_t>(step(in, pos)));
        src += n;
        src_left -= n;
    }
}

template <typename Step>
std::string Convert(iconv_t cd, std::string_view in, Step step) {
    std::string out;
    size_t used = 0;
    ConvertAppend(cd, in, out, used, step);
    out.resize(used);
    return out;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t Load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Length of the run of ASCII bytes at the start of text.
size_t AsciiRun(std::string_view text) {
    size_t i = 0;
    while (text.size() - i >= 8 && (Load8(text.data() + i) & kHighBits) == 0) i += 8;
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// CP932 code of every character of the Basic Multilingual Plane: 0 when CP932 lacks it,
// the byte itself below 0x100, else lead << 8 | trail. Read from iconv itself, one
// character at a time, so the result is iconv's to the byte. Handing iconv whole runs
// instead costs time in proportion to the run for every character it refuses (Hangul,
// emoji, Chinese), which made a long reply of such characters take seconds.
class Cp932Table final {
public:
    Cp932Table() : codes_(new std::uint16_t[0x10000]()) {
        IconvHandle handle("CP932", "UTF-16LE");
        for (std::uint32_t c = 1; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
            char out[4];
            char* src = in;
            char* dst = out;
            size_t src_left = 2, dst_left = sizeof out;
            iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
            if (iconv(handle.get(), &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) continue;
            const auto written = static_cast<size_t>(dst - out);
            const auto b0 = static_cast<unsigned char>(out[0]);
            if (written == 1) codes_[c] = b0;
            if (written == 2)
                codes_[c] = static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
        }
    }
    ~Cp932Table() { delete[] codes_; }
    Cp932Table(const Cp932Table&) = delete;
    Cp932Table& operator=(const Cp932Table&) = delete;

    // Appends the CP932 code of c (a BMP character, not ASCII) at out, '?' when CP932
    // lacks it; gives the bytes written.
    size_t Put(std::uint32_t c, char* out) const {
        const std::uint16_t code = c < 0x10000 ? codes_[c] : 0;
        if (code == 0) {
            *out = '?';
            return 1;
        }
        if (code < 0x100) {
            *out = static_cast<char>(code);
            return 1;
        }
        out[0] = static_cast<char>(code >> 8);
        out[1] = static_cast<char>(code & 0xFF);
        return 2;
    }

    // The CP932 code of c as above, 0 when CP932 lacks it (and for anything beyond the BMP).
    std::uint16_t Code(std::uint32_t c) const { return c < 0x10000 ? codes_[c] : 0; }

private:
    std::uint16_t* codes_;
};

const Cp932Table& Cp932Codes() {
    static const Cp932Table table;
    return table;
}

// The UTF-16 unit of every CP932 character, 0 where CP932 has none: a single byte at its
// own value, a two-byte character at lead << 8 | trail (never below 0x8100). Read from
// iconv itself, one character at a time, so a text converts as iconv converts it; a
// table lookup instead of iconv lets the ASCII that makes up most of a log or a
// catalogue go through as it is, a run at a time.
class Cp932Units final {
public:
    Cp932Units() : units_(new std::uint16_t[0x10000]()) {
        IconvHandle handle("UTF-16LE", "CP932");
        auto decode = [&](unsigned code, size_t length) -> std::uint16_t {
            char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
            char out[8];
            char* src = length == 2 ? in : in + 1;
            char* dst = out;
            size_t src_left = length, dst_left = sizeof out;
            iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
            if (iconv(handle.get(), &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return 0;
            // CP932 has nothing beyond the Basic Multilingual Plane: one unit each.
            if (dst - out != 2) return 0;
            return static_cast<std::uint16_t>(static_cast<unsigned char>(out[0]) |
                                              static_cast<unsigned char>(out[1]) << 8);
        };
        for (unsigned b = 0x80; b < 0x100; ++b)
            if (!IsLeadByte(static_cast<unsigned char>(b))) units_[b] = decode(b, 1);
        for (unsigned lead = 0x81; lead < 0x100; ++lead) {
            if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
            for (unsigned trail = 0; trail < 0x100; ++trail)
                units_[lead << 8 | trail] = decode(lead << 8 | trail, 2);
        }
    }
    ~Cp932Units() { delete[] units_; }
    Cp932Units(const Cp932Units&) = delete;
    Cp932Units& operator=(const Cp932Units&) = delete;

    char16_t Single(unsigned char b) const { return units_[b]; }
    char16_t Pair(unsigned char lead, unsigned char trail) const { return units_[lead << 8 | trail]; }

private:
    std::uint16_t* units_;
};

const Cp932Units& Cp932Decoding() {
    static const Cp932Units units;
    return units;
}

// Walks cp932 as iconv reads it, handing on each run of ASCII (the same in every code)
// as it is and each other character as its UTF-16 unit, 0 for one iconv refuses. A lead
// byte takes the byte after it as its second half whatever that is, a trail byte may be
// ASCII, and one at the very end stands alone.
template <typename Ascii, typename Unit>
void DecodeCp932(std::string_view in, Ascii ascii, Unit unit) {
    const Cp932Units& units = Cp932Decoding();
    size_t i = 0;
    while (i < in.size()) {
        const size_t run = AsciiRun(in.substr(i));
        if (run > 0) ascii(in.substr(i, run));
        i += run;
        while (i < in.size() && static_cast<unsigned char>(in[i]) >= 0x80) {
            const auto b = static_cast<unsigned char>(in[i]);
            if (!IsLeadByte(b)) {
                unit(units.Single(b));
                i += 1;
            } else if (i + 1 < in.size()) {
                unit(units.Pair(b, static_cast<unsigned char>(in[i + 1])));
                i += 2;
            } else {
                unit(char16_t{0});
                i += 1;
            }
        }
    }
}

// Whether c is kept as a numeric character reference: a character CP932 lacks that a
// document may hold (no control character, surrogate or noncharacter U+FFFE/U+FFFF).
bool KeptByReference(char32_t c) {
    if (IsControlCharacter(c) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
        return false;
    return Cp932Codes().Code(c) == 0;
}

struct Reference {
    char32_t code;
    size_t end;  // just after its ';'
};

// The decimal reference body "#N;" at text[i] as the program writes it: one to seven
// digits, no leading zero. Nothing for any other form.
std::optional<Reference> ReadReferenceBody(std::string_view text, size_t i) {
    if (i >= text.size() || text[i] != '#') return std::nullopt;
    size_t j = i + 1;
    if (j >= text.size() || text[j] < '1' || text[j] > '9') return std::nullopt;
    char32_t code = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && j - i <= 7) {
        code = code * 10 + static_cast<char32_t>(text[j] - '0');
        ++j;
    }
    if (j >= text.size() || text[j] != ';') return std::nullopt;
    return Reference{code, j + 1};
}

void AppendReference(std::string& out, char32_t c) {
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "&#%u;", static_cast<unsigned>(c));
    out.append(digits, static_cast<size_t>(n));
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-8 -> the program's text, appended to out; escape: whether an "&" that would be read
// back as more is escaped (text taken as written) or not (markup, where "&#9825;" already
// means the character). Written through a pointer into room made beforehand, as
// Utf8ToCp932 does: pages of a megabyte come this way.
void AppendUtf8AsStored(std::string& out, std::string_view utf8, bool escape) {
    const Cp932Table& table = Cp932Codes();
    // The longest a character can become: "&#1114111;".
    constexpr size_t kMaxCharacter = 10;
    size_t used = out.size();
    out.resize(used + utf8.size() + kMaxCharacter);
    char* o = out.data() + used;
    auto room = [&](size_t n) {
        used = static_cast<size_t>(o - out.data());
        if (out.size() - used < n) {
            out.resize(std::max(out.size() * 2, used + n));
            o = out.data() + used;
        }
    };
    size_t i = 0;
    while (i < utf8.size()) {
        const std::string_view run = utf8.substr(i, AsciiRun(utf8.substr(i)));
        // An escape adds "#38;" after its "&".
        size_t escapes = 0;
        if (escape)
            for (size_t amp = run.find('&'); amp != std::string_view::npos; amp = run.find('&', amp + 1))
                escapes += StartsKeptReference(run, amp) ? 1 : 0;
        room(run.size() + 4 * escapes + kMaxCharacter + 1);
        if (escapes == 0) {
            std::memcpy(o, run.data(), run.size());
            o += run.size();
        } else {
            for (size_t k = 0; k < run.size(); ++k) {
                *o++ = run[k];
                if (run[k] == '&' && StartsKeptReference(run, k)) {
                    std::memcpy(o, "#38;", 4);
                    o += 4;
                }
            }
        }
        i += run.size();
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) >= 0x80) {
            room(kMaxCharacter + 1);  // snprintf also writes its zero
            const int n = Utf8SequenceLength(utf8, i);
            if (n == 0) {
                *o++ = '?';  // one for every byte of a malformed sequence
                ++i;
                continue;
            }
            auto b = [&](int k) {
                return static_cast<char32_t>(static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]));
            };
            char32_t c;
            if (n == 2) {
                c = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
            } else if (n == 3) {
                c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
            } else {
                c = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
            }
            i += static_cast<size_t>(n);
            const std::uint16_t code = table.Code(c);
            if (code >= 0x100) {
                o[0] = static_cast<char>(code >> 8);
                o[1] = static_cast<char>(code & 0xFF);
                o += 2;
            } else if (code != 0) {
                *o++ = static_cast<char>(code);
            } else if (KeptByReference(c)) {
                o += std::snprintf(o, kMaxCharacter + 1, "&#%u;", static_cast<unsigned>(c));
            } else {
                *o++ = '?';
            }
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // ASCII runs are by far the most common case.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = Utf8SequenceLength(text, i);
        if (n == 0) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

std::string Cp932ToUtf8(std::string_view cp932) {
    // Japanese text takes three bytes for every two; a text of half-width katakana three
    // for one, for which the buffer grows.
    std::string out(cp932.size() + cp932.size() / 2 + 16, '\0');
    size_t used = 0;
    auto room = [&](size_t n) {
        if (out.size() - used < n) out.resize(std::max(out.size() * 2, used + n));
        return out.data() + used;
    };
    DecodeCp932(
        cp932,
        [&](std::string_view ascii) {
            std::memcpy(room(ascii.size()), ascii.data(), ascii.size());
            used += ascii.size();
        },
        [&](char16_t unit) {
            char* o = room(3);
            if (unit == 0) {
                *o = '?';
                used += 1;
            } else if (unit < 0x800) {
                o[0] = static_cast<char>(0xC0 | unit >> 6);
                o[1] = static_cast<char>(0x80 | (unit & 0x3F));
                used += 2;
            } else {
                o[0] = static_cast<char>(0xE0 | unit >> 12);
                o[1] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
                o[2] = static_cast<char>(0x80 | (unit & 0x3F));
                used += 3;
            }
        });
    out.resize(used);
    return out;
}

std::string Utf8ToCp932(std::string_view utf8) {
    const Cp932Table& table = Cp932Codes();
    // Never longer than the UTF-8: every character takes at most as many bytes in CP932.
    std::string out(utf8.size(), '\0');
    char* o = out.data();
    size_t i = 0;
    while (i < utf8.size()) {
        // ASCII is the same in both codes and makes up most of a web page (the markup).
        const size_t ascii = AsciiRun(utf8.substr(i));
        std::memcpy(o, utf8.data() + i, ascii);
        o += ascii;
        i += ascii;
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) >= 0x80) {
            const int n = Utf8SequenceLength(utf8, i);
            if (n == 0) {
                *o++ = '?';  // one for every byte of a malformed sequence
                ++i;
                continue;
            }
            auto b = [&](int k) {
                return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[i + k]));
            };
            std::uint32_t c;
            if (n == 2) {
                c = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
            } else if (n == 3) {
                c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
            } else {
                c = 0x10000;  // CP932 has nothing beyond the BMP
            }
            o += table.Put(c, o);
            i += static_cast<size_t>(n);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string Utf16ToCp932(std::u16string_view utf16) {
    const Cp932Table& table = Cp932Codes();
    std::string out(utf16.size() * 2, '\0');
    char* o = out.data();
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t c = utf16[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate pair is one character CP932 lacks; a lone surrogate one bad unit.
            if (c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) ++i;
            *o++ = '?';
        } else {
            o += table.Put(c, o);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::string EucJpToCp932(std::string_view euc) {
    thread_local IconvHandle handle("UTF-8", "EUC-JP-MS");
    const std::string utf8 = Convert(handle.get(), euc, [](std::string_view s, size_t pos) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c == 0x8F) return 3;
        return c >= 0x80 ? 2 : 1;
    });
    return Utf8ToCp932(utf8);
}

bool StartsKeptReference(std::string_view text, size_t i) {
    if (i >= text.size() || text[i] != '&') return false;
    // "&#38;" stands for the "&" of a typed "&#9825;", so "&#38;#9825;" is one too, and
    // so on for a typed "&#38;#9825;".
    for (size_t body = i + 1;;) {
        const std::optional<Reference> reference = ReadReferenceBody(text, body);
        if (!reference) return false;
        if (KeptByReference(reference->code)) return true;
        if (reference->code != '&') return false;
        body = reference->end;
    }
}

void EscapeAmpersandAt(std::string& text, size_t i) {
    if (StartsKeptReference(text, i)) text.insert(i + 1, "#38;");
}

void AppendStoredCharacter(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    const std::uint16_t code = Cp932Codes().Code(c);
    if (code >= 0x100) {
        out += static_cast<char>(code >> 8);
        out += static_cast<char>(code & 0xFF);
    } else if (code != 0) {
        out += static_cast<char>(code);
    } else if (KeptByReference(c)) {
        AppendReference(out, c);
    } else {
        out += '?';
    }
}

std::string Utf8ToStoredCp932(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 16);
    AppendUtf8AsStored(out, utf8, true);
    return out;
}

std::string MarkupUtf8ToCp932(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 16);
    constexpr std::string_view kOpen = "<![CDATA[";
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t open = utf8.find(kOpen, i);
        if (open == std::string_view::npos) {
            AppendUtf8AsStored(out, utf8.substr(i), false);
            break;
        }
        AppendUtf8AsStored(out, utf8.substr(i, open + kOpen.size() - i), false);
        const size_t content = open + kOpen.size();
        const size_t close = std::min(utf8.find("]]>", content), utf8.size());
        AppendUtf8AsStored(out, utf8.substr(content, close - content), true);
        i = close;
    }
    return out;
}

std::string MarkupUtf16ToCp932(std::u16string_view utf16) {
    std::string utf8;
    utf8.reserve(utf16.size() * 3);
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
                AppendUtf8(utf8,
                           0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
                ++i;
            } else {
                utf8 += '?';  // a lone surrogate
            }
        } else {
            AppendUtf8(utf8, c);
        }
    }
    return MarkupUtf8ToCp932(utf8);
}

std::string StoredCp932ToUtf8(std::string_view cp932) {
    // Most texts hold no "&" at all: the plain conversion then gives the same.
    if (cp932.find('&') == std::string_view::npos) return Cp932ToUtf8(cp932);
    std::string out;
    out.reserve(cp932.size() + cp932.size() / 2 + 16);
    size_t from = 0;
    // The bytes of a reference are all ASCII, never the second byte of a CP932 character.
    for (size_t amp = cp932.find('&'); amp != std::string_view::npos; amp = cp932.find('&', amp + 1)) {
        if (!StartsKeptReference(cp932, amp)) continue;
        out += Cp932ToUtf8(cp932.substr(from, amp - from));
        const Reference reference = *ReadReferenceBody(cp932, amp + 1);
        if (reference.code == '&') {
            out += '&';
            from = amp + 5;  // past "&#38;": the "#..." after it is text
        } else {
            AppendUtf8(out, reference.code);
            from = reference.end;
        }
        amp = from - 1;
    }
    out += Cp932ToUtf8(cp932.substr(from));
    return out;
}

std::string Sjis(std::string_view utf8) {
    return Utf8ToCp932(utf8);
}

}  // namespace zq
