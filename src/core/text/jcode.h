#pragma once

// Detection of the Japanese code of downloaded pages and feeds, and their conversion
// into the program's CP932. Pure functions, safe on any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zq {

// Results of the detection, numbered as stored and compared elsewhere.
enum TextCode : int {
    tcAscii = 0,      // no byte of a Japanese code seen
    tcBinary = 1,     // a byte below 0x08 or 0xFF; also the empty text for DetectTextEncoding
    tcJis = 2,        // ISO-2022-JP (ESC $ B)
    tcJisOld = 3,     // the older 7-bit form (ESC $ @)
    tcEuc = 4,        // EUC-JP
    tcSjis = 5,       // Shift-JIS
    tcEucOrSjis = 6,  // double-byte text that could be either
    tcUtf16Le = 7,    // starts with FF FE
    tcUtf16Be = 8,    // starts with FE FF
    tcUtf8Bom = 9,    // starts with EF BB BF
    tcUtf8 = 10,      // UTF-8 without a byte-order mark
};

// Modes of ConvertToSystemCode.
inline constexpr int kConvertAuto = 0;
inline constexpr int kConvertNone = 1;
inline constexpr int kConvertUtf8 = 2;
inline constexpr int kConvertEuc = 3;

// Byte-order marks first; then UTF-8 when the first 512 bytes hold at least one
// well-formed sequence of two, three or four bytes and nothing malformed; else
// DetectJapaneseCode.
TextCode DetectTextEncoding(std::string_view text);
// The classic byte-range test. CP932's IBM extensions (lead bytes FA-FC) count as
// Shift-JIS; an EUC-JP three-byte character (8F xx xx) leaves the choice to what follows.
TextCode DetectJapaneseCode(std::string_view text);

// The text converted from the Japanese code DetectJapaneseCode finds into Shift-JIS;
// Shift-JIS, ASCII, binary and undecided texts come back unchanged.
std::string ConvertJapaneseCode(std::string_view text);
// ESC $ starts double-byte JIS X 0208, ESC ( I half-width katakana, any other ESC (
// single bytes.
std::string JisToSjis(std::string_view text);
// A three-byte character (8F, JIS X 0212) becomes its CP932 equivalent or '?'.
std::string EucToSjis(std::string_view text);

// UTF-8 through the system's converter: malformed bytes become '?', characters CP932
// lacks their references ("&#9825;", see MarkupUtf8ToCp932), the text ends at its first
// zero byte. Raises TextCodeError "UTF8の文字列変換に失敗しました." only when the
// converter cannot be used at all.
std::string Utf8ToSystemCode(std::string_view text);
// The same after dropping the three bytes of the byte-order mark.
std::string Utf8BomToSystemCode(std::string_view text);
// All or nothing: any malformed sequence makes the result the empty text. Characters CP932
// lacks become their references.
std::string Utf8DecodeOrEmpty(std::string_view text);

// More malformed sequences than well-formed multibyte characters: a text in another code
// that merely claims to be UTF-8.
bool PlainlyNotUtf8(std::string_view text);

// The entry point for downloaded text; mode is one of kConvert*, anything else gives
// the empty text.
std::string ConvertToSystemCode(std::string_view text, int mode);
// UTF-8 when the text declares it, else automatic. Declared UTF-8 is read for what it
// holds: a malformed byte becomes '?', a character cut by the end of the text is dropped,
// and the text ends at its first zero byte; with strict, a text that is plainly not UTF-8
// raises Utf8ToSjis's "UTF-8 Unknown code." instead. The
// declarations that count are the encoding of an XML prolog at the start and a meta tag
// before the body (charset="utf-8", charset='UTF-8', content="...; charset=utf-8").
std::string DecodeWebText(std::string_view text, bool strict);

// How much of a UTF-8 text is converted between two looks at the stop test: a feed of
// 16 MiB takes a tenth of a second or more to decode on a busy machine.
inline constexpr std::size_t kDecodePieceBytes = 1 << 20;

// DecodeWebText that looks at stop between pieces of about piece_bytes of a UTF-8 text
// (other codes are converted whole). A stop ends it with the pieces decoded so far, as a
// stop ends a download with the part read, and sets *stopped. A piece ends after a line
// end outside any CDATA section, where the converter holds no state, so the pieces come
// out as DecodeWebText gives the text.
std::string DecodeWebText(std::string_view text, bool strict, const std::function<bool()>& stop,
                          bool* stopped, std::size_t piece_bytes = kDecodePieceBytes);

}  // namespace zq
