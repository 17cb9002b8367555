#pragma once

#include <string>
#include <string_view>

namespace zq {

// Lead bytes of code page 932 (Shift-JIS): 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}
inline bool IsLeadByte(char c) {
    return IsLeadByte(static_cast<unsigned char>(c));
}

// True when text is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// CP932 -> UTF-8. Byte sequences that are not CP932 characters become '?'.
std::string Cp932ToUtf8(std::string_view cp932);

// UTF-8 -> CP932. Characters CP932 lacks become '?'; so do malformed sequences
// (one '?' per bad byte). Callers that must refuse malformed input test IsValidUtf8 first.
std::string Utf8ToCp932(std::string_view utf8);

// UTF-16 (native byte order) -> CP932. Characters CP932 lacks and lone surrogates become '?'.
std::string Utf16ToCp932(std::u16string_view utf16);

// EUC-JP (with the JIS X 0212 characters of its three-byte form and the vendor
// characters Windows maps into it) -> CP932; what CP932 lacks becomes '?'.
std::string EucJpToCp932(std::string_view euc);

// A text written in the UTF-8 source (messages, captions, markers) in the program's
// internal code page.
std::string Sjis(std::string_view utf8);

}  // namespace zq
