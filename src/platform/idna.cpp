#include "platform/idna.h"

#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace zq {
namespace {

struct IdnFree {
    void operator()(char* p) const { idn2_free(p); }
};

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::optional<std::string> HostToAscii(std::string_view utf8_host) {
    // An ASCII name needs no mapping, and IDNA would refuse what hosts may still be
    // called in practice ("_dmarc", "[::1]", a label over 63 bytes is the resolver's
    // business): it is only lower-cased.
    if (IsAscii(utf8_host)) return AsciiLower(utf8_host);
    if (utf8_host.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string input(utf8_host);
    char* out = nullptr;
    // Non-transitional processing, as browsers do now ("ß" stays "ß"); a name it refuses
    // may still be valid under the transitional rules of IDNA 2003.
    int rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc != IDN2_OK) rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    if (rc != IDN2_OK) return std::nullopt;
    const std::unique_ptr<char, IdnFree> owned(out);
    return AsciiLower(out);
}

std::string HostToUnicode(std::string_view ascii_host) {
    const std::string input(ascii_host);
    if (input.find("xn--") == std::string::npos && input.find("XN--") == std::string::npos) return input;
    char* out = nullptr;
    if (idn2_to_unicode_8z8z(input.c_str(), &out, 0) != IDN2_OK) return input;
    const std::unique_ptr<char, IdnFree> owned(out);
    return out;
}

}  // namespace zq
