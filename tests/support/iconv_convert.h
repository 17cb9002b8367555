#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zq::test {

// Converts text with glibc iconv, strictly: nullopt when any byte cannot be converted.
// Tests use it as an outside oracle for code conversions.
std::optional<std::string> IconvConvert(std::string_view text, const char* from, const char* to);

// The same, failing the test (and giving "") when the conversion is refused.
std::string MustConvert(std::string_view text, const char* from, const char* to);

}  // namespace zq::test
