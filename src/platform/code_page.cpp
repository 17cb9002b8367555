#include "platform/code_page.h"

#include <iconv.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

// Length of the stretch at the start of text (which starts with a non-ASCII byte) worth
// handing to iconv in one call: it ends before eight ASCII bytes in a row. UTF-8
// sequences hold no ASCII byte, so the cut never splits a character.
size_t NonAsciiRun(std::string_view text) {
    size_t i = 0;
    while (text.size() - i >= 8) {
        if ((Load8(text.data() + i) & kHighBits) == 0) return i;
        i += 8;
    }
    return text.size();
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
    thread_local IconvHandle handle("UTF-8", "CP932");
    return Convert(handle.get(), cp932, [](std::string_view s, size_t pos) {
        return IsLeadByte(s[pos]) && pos + 1 < s.size() ? 2 : 1;
    });
}

std::string Utf8ToCp932(std::string_view utf8) {
    thread_local IconvHandle handle("CP932", "UTF-8");
    auto step = [](std::string_view s, size_t pos) {
        const int n = Utf8SequenceLength(s, pos);
        return n == 0 ? 1 : n;
    };
    // ASCII is the same in both codes and makes up most of a web page (the markup), so
    // it is copied and only the stretches between go through iconv.
    std::string out(utf8.size() + 16, '\0');
    size_t used = 0;
    while (!utf8.empty()) {
        const size_t ascii = AsciiRun(utf8);
        if (out.size() < used + ascii) out.resize((used + ascii) * 2);
        std::memcpy(out.data() + used, utf8.data(), ascii);
        used += ascii;
        utf8.remove_prefix(ascii);
        if (utf8.empty()) break;
        const size_t run = NonAsciiRun(utf8);
        ConvertAppend(handle.get(), utf8.substr(0, run), out, used, step);
        utf8.remove_prefix(run);
    }
    out.resize(used);
    return out;
}

std::string Utf16ToCp932(std::u16string_view utf16) {
    thread_local IconvHandle handle("CP932",
                                    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE");
    const std::string_view bytes(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
    return Convert(handle.get(), bytes, [](std::string_view s, size_t pos) {
        // A lone surrogate is one bad unit; anything else iconv refuses is a character
        // CP932 lacks, which takes two units when it is a surrogate pair.
        const size_t unit = pos / 2;
        char16_t c;
        std::memcpy(&c, s.data() + unit * 2, 2);
        if (c >= 0xD800 && c <= 0xDBFF && s.size() >= (unit + 2) * 2) {
            char16_t d;
            std::memcpy(&d, s.data() + (unit + 1) * 2, 2);
            if (d >= 0xDC00 && d <= 0xDFFF) return 4;
        }
        return 2;
    });
}

std::string Sjis(std::string_view utf8) {
    return Utf8ToCp932(utf8);
}

}  // namespace zq
