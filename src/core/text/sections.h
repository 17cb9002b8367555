#pragma once

// Tagged sections: named texts packed into one file between the markers
// "<!--" name "-->" and "<!--/" name "-->", and whole text files read and written
// byte for byte with every line break made CR LF.

#include <string>
#include <string_view>

namespace zq {

// What LoadTextFile gives for a file it cannot read.
inline constexpr std::string_view kFileLoadError = "#FileLoadError#";

// "<!--" name "-->" content "<!--/" name "-->".
std::string WrapSection(std::string_view name, std::string_view content);

// The content of the first section name in text, without the CR LF pairs at its ends;
// empty when there is none.
std::string ExtractSection(std::string_view text, std::string_view name);
// The same content as a view into text, for texts too long to copy.
std::string_view SectionContent(std::string_view text, std::string_view name);

// The text between the first start marker and the first end marker of source, each
// found at a character start, without the CR LF pairs at its ends. When both are found
// and the end marker does not come first, the stretch from the start marker through the
// end marker is cut out of source; otherwise the result is empty and source unchanged.
std::string ExtractBetween(std::string& source, std::string_view start_marker, std::string_view end_marker);

// The whole file with its lines split at CR LF, CR or LF (a NUL byte ends the text) and
// each line followed by CR LF; kFileLoadError when the file cannot be read.
std::string LoadTextFile(const std::string& file_name);

// True when text is already in the form SaveTextFile writes and the text readers give
// back: every line, the last one included, ends with CR LF, and there is no lone CR or
// LF and no byte that ends a text early (NUL, Ctrl-Z).
bool IsCrLfText(std::string_view text);

// True when text holds no byte that ends a text early (NUL, Ctrl-Z) and every CR in it
// is followed by an LF and every LF preceded by a CR, both within text: a piece that a
// CR LF text can take as it is.
bool HasOnlyCrLfBreaks(std::string_view text);

// text in the form SaveTextFile writes it: split as LoadTextFile splits, every line
// followed by CR LF.
std::string ToCrLfText(std::string_view text);

// Writes text as the whole file, its lines split as LoadTextFile splits them and each
// followed by CR LF. The file is replaced atomically; false when that fails, and the
// old file is then left as it was; error (when given) receives the reason.
bool SaveTextFile(const std::string& file_name, std::string_view text, std::string* error = nullptr);

}  // namespace zq
