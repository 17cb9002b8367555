/*
 * Converts text with iconv, reusing one handle per pair of codes from a thread_local cache and
 * resetting its state before each call. MustConvert wraps this for use inside tests.
 */
#include "support/iconv_convert.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <utility>

namespace zq::test {
namespace {

// Handles are kept per pair of codes, so the JIS X 0208 sweep does not open thousands.
class Handles final {
public:
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
        for (auto& [codes, cd] : handles_) {
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    }
    iconv_t Get(const char* from, const char* to) {
        const auto [it, added] = handles_.try_emplace({from, to});
        // iconv_open takes the target code first. A failed open is stored as (iconv_t)-1, so it is
        // not retried and the destructor skips it.
        if (added) it->second = iconv_open(to, from);
        return it->second;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> handles_;
};

}  // namespace

std::optional<std::string> IconvConvert(std::string_view text, const char* from, const char* to) {
    thread_local Handles handles;
    const iconv_t cd = handles.Get(from, to);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // A reused handle may keep a shift state from its last call, so it is put back to its initial
    // state.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Four bytes per input byte plus 16 leaves room for growth, so 3 input bytes get a 28-byte
    // buffer. If that still runs out, iconv fails and nullopt is returned.
    std::string out(text.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(text.data());
    size_t src_left = text.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return std::nullopt;
    // Ends a shift state (ISO-2022-JP returns to ASCII).
    if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
}

std::string MustConvert(std::string_view text, const char* from, const char* to) {
    auto converted = IconvConvert(text, from, to);
    EXPECT_TRUE(converted.has_value()) << "iconv refuses " << from << " -> " << to;
    return converted.value_or("");
}

}  // namespace zq::test
