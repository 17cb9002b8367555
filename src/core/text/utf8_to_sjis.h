#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zq {

// Raised when a UTF-8 text cannot be decoded; what() is the message in CP932, ready
// for the error box.
class TextCodeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The strict decoder for pages that declare UTF-8: decodes up to the first zero byte
// into CP932, characters CP932 lacks becoming their references ("&#9825;"). A byte that
// cannot start a character (0x80-0xBF, 0xF8-0xFF) raises TextCodeError "UTF-8 Unknown
// code.". A character cut off by the end of the text is dropped.
std::string Utf8ToSjis(std::string_view text);

}  // namespace zq
