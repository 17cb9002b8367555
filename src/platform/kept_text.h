#pragma once

// The program's own text (the catalogue, the logs, every field) in CP932 that keeps every
// character, also those CP932 lacks.

#include <cstddef>
#include <string>
#include <string_view>

namespace zq {

// The program's text keeps every character, also those CP932 lacks: such a character is
// written as its decimal numeric character reference ("&#9825;" for U+2661), and an "&"
// that would otherwise be read as such a reference (as in a typed "&#9825;") is written
// "&#38;". Only those two forms are read back: any other "&#...;" (a reference to a
// character CP932 holds, a hexadecimal one, one with leading zeros) means itself, as it
// always did. Control characters cannot be kept this way (see IsControlCharacter).

// Text from the user or the terminal, in UTF-8 -> the program's text. Malformed sequences
// and control characters CP932 lacks (U+0080-U+009F) become '?'.
std::string Utf8ToStoredCp932(std::string_view utf8);

// The program's text -> UTF-8 as it is shown and sent: the references written for
// characters CP932 lacks are those characters again, "&#38;" before such a reference an
// "&". Otherwise as Cp932ToUtf8.
std::string StoredCp932ToUtf8(std::string_view cp932);

// A downloaded page or feed in UTF-8 (or UTF-16) -> CP932 for reading as markup: a
// character CP932 lacks is written as its reference, which means that character in markup
// as it does in the program's text. A typed "&#9825;" in markup is already "&amp;#9825;",
// so nothing is escaped, except inside CDATA sections, whose text is taken as written:
// there it is escaped as in Utf8ToStoredCp932.
std::string MarkupUtf8ToCp932(std::string_view utf8);
std::string MarkupUtf16ToCp932(std::u16string_view utf16);

// Appends the character c (a Unicode code point) to out in the program's text: its CP932
// code, its reference when CP932 lacks it, '?' when it cannot be kept (a control character
// CP932 lacks, a surrogate, beyond U+10FFFF). An "&" is appended as it is: the caller
// escapes it (EscapeAmpersandAt) once it knows what follows.
void AppendStoredCharacter(std::string& out, char32_t c);

// Whether the "&" at text[i] is read back as more than an "&" (see above): it starts a
// reference of a character CP932 lacks, or "&#38;" followed by what would be one.
bool StartsKeptReference(std::string_view text, size_t i);

// Escapes the "&" at text[i] of the program's text when StartsKeptReference says it would
// not be read back as an "&".
void EscapeAmpersandAt(std::string& text, size_t i);

// C0 and C1 control characters and DEL: no record, log line or ping can hold one.
constexpr bool IsControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace zq
