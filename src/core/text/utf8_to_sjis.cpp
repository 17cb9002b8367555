#include "core/text/utf8_to_sjis.h"

#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {

std::string Utf8ToSjis(std::string_view text) {
    std::u16string units;
    units.reserve(text.size());
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
        const unsigned char b1 = byte(i);
        // Further bytes are taken as they come: only the lead byte is judged.
        size_t length;
        if (b1 < 0x80) {
            length = 1;
        } else if (b1 >= 0xC0 && b1 <= 0xDF) {
            length = 2;
        } else if (b1 >= 0xE0 && b1 <= 0xEF) {
            length = 3;
        } else if (b1 >= 0xF0 && b1 <= 0xF7) {
            length = 4;
        } else {
            throw TextCodeError("UTF-8 Unknown code.");
        }
        // Never read past the end for the further bytes of the last character.
        if (text.size() - i < length) break;
        switch (length) {
            case 1:
                units.push_back(b1);
                break;
            case 2:
                units.push_back(static_cast<char16_t>((b1 & 0x1F) << 6 | (byte(i + 1) & 0x3F)));
                break;
            case 3:
                units.push_back(static_cast<char16_t>((b1 & 0x0F) << 12 | (byte(i + 1) & 0x3F) << 6 |
                                                      (byte(i + 2) & 0x3F)));
                break;
            default: {
                const char32_t c = static_cast<char32_t>((b1 & 0x07) << 18 | (byte(i + 1) & 0x3F) << 12 |
                                                         (byte(i + 2) & 0x3F) << 6 | (byte(i + 3) & 0x3F));
                // A character beyond the 16-bit range becomes its surrogate pair; CP932 has
                // none of them, so it is kept as its reference.
                if (c >= 0x10000 && c <= 0x10FFFF) {
                    units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                    units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                } else {
                    units.append(2, u'\uFFFD');
                }
            }
        }
        i += length;
    }
    const size_t zero = units.find(u'\0');
    if (zero != std::u16string::npos) units.resize(zero);
    return MarkupUtf16ToCp932(units);
}

}  // namespace zq
