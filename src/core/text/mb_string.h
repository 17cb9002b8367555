#pragma once

// Multibyte-aware text operations on CP932 byte strings. Positions of the Mb
// functions are 1-based character positions; IsTrailByte and CutToken count bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dialog_host.h"

namespace zq {

// Raised by IsTrailByte for a position outside the text.
class IllegalIndex final : public std::out_of_range {
public:
    IllegalIndex() : std::out_of_range("Illegal Index") {}
};

bool IsTrailByte(std::string_view text, int p);
int MbLength(std::string_view text);
int MbPos(std::string_view pattern, std::string_view text);
std::string MbCopy(std::string_view text, int start, int count);
void MbInsert(std::string_view insertion, std::string& text, int position);
void MbDelete(std::string& text, int position, int count);

std::string CutToken(std::string& text, std::string_view delimiters);
std::string CutBefore(std::string& text, std::string_view marker);
std::string CutLine(std::string& text);
// What CutLine takes, without copying the rest of the text: a loop of CutLine over a
// long text moves the rest once per line, NextLine only advances the view. CR and LF
// are never trail bytes, so no character walk is needed.
std::string_view NextLine(std::string_view& text);

void TrimLeftWide(std::string& text);
void TrimRightWide(std::string& text);
std::string TrimWide(std::string_view text);
std::string TrimLeadingLineBreaks(std::string_view text);
std::string TrimTrailingLineBreaks(std::string_view text);
std::string TrimLineBreaks(std::string_view text);

std::string ShuffleLines(std::string_view text);
std::string EscapeLineBreaks(std::string_view text, int level = 0);
std::string UnescapeLineBreaks(std::string_view text, int level = 0);
std::string StripTrailingSlash(std::string_view text);
std::string StripTags(std::string_view text);

// Byte index of the first occurrence of pattern that begins at a character start, searching
// from byte index from (itself a character start); npos when there is none.
size_t FindAtCharStart(std::string_view text, std::string_view pattern, size_t from = 0);
// Whether byte p of text starts a character, given that byte known (no later than p)
// does: an odd run of lead bytes right before p, counted back no further than known,
// makes p the second byte of a character.
bool StartsCharacter(std::string_view text, size_t known, size_t p);

// Equal up to the letter case of ASCII and full-width Latin letters, the way the
// Japanese user locale compares names (letters of different widths stay different).
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// ASCII letters lowered; trail bytes of double-byte characters are left alone.
std::string LowerCaseText(std::string_view text);
// The same in place, for a text too large to copy.
void LowerCaseInPlace(std::string& text);

// Replaces every occurrence of from that begins at a character start.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The process-wide pseudo-random generator that ShuffleLines and the server draw use.
// Seeded once at start-up; tests seed it to repeat a draw.
void SeedRandom(std::uint32_t seed);
// A number drawn uniformly from 0 to n-1 (n >= 1).
int RandomBelow(int n);

bool ShowErrorUnless(const std::string& message, bool condition);
bool UserDeclines(const std::string& message, bool default_no = false);
DialogResult AskYesNoDefaultNo(const std::string& message);

}  // namespace zq
