#include "platform/code_page.h"

#include <iconv.h>
#include <algorithm>
#include <cerrno>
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

// Converts with iconv, replacing every unconvertible or malformed input unit by '?'.
// step(in, pos) tells how many input bytes make the unit at pos (at least 1).
template <typename Step>
std::string Convert(iconv_t cd, std::string_view in, Step step) {
    std::string out;
    out.resize(in.size() * 2 + 16);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dst_left = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: skip one unit of input and write '?'.
        if (dst_left == 0) {
            const size_t used = static_cast<size_t>(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dst_left = out.size() - used;
        }
        *dst++ = '?';
        --dst_left;
        const size_t pos = in.size() - src_left;
        const size_t n = std::min(src_left, static_cast<size_t>(step(in, pos)));
        src += n;
        src_left -= n;
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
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
    return Convert(handle.get(), utf8, [](std::string_view s, size_t pos) {
        const int n = Utf8SequenceLength(s, pos);
        return n == 0 ? 1 : n;
    });
}

std::string Sjis(std::string_view utf8) {
    return Utf8ToCp932(utf8);
}

}  // namespace zq
