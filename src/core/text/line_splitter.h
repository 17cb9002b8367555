#pragma once

#include <string_view>

namespace zq {

// Splits a text into lines the way the program reads texts: CR LF, a lone CR and a
// lone LF each end one line (LF CR is two breaks), a break at the very end adds no
// empty line, and a NUL byte ends the text. Lines are views into the text.
class LineSplitter final {
public:
    explicit LineSplitter(std::string_view text) : pos_(text.data()), end_(text.data() + text.size()) {}
    // The next line, or false when the text is used up.
    bool Next(std::string_view& line);

private:
    const char* pos_;
    const char* end_;
};

}  // namespace zq
