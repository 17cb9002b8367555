#pragma once

// Whole-file reads and writes. Bytes go through unchanged: no byte-order mark, no
// line-break or code conversion.

#include <string>
#include <string_view>

namespace zq {

// Replaces the file at path by bytes so that the file is at every moment either the
// old one or the new one, whole: the bytes go to a temporary file beside it, which is
// synced and then renamed over the old one. An existing file keeps its permission
// bits. On failure the old file is untouched, the temporary file is removed, the
// result is false and error (when given) receives the reason.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Reads the whole file into out. On failure the result is false, error (when given)
// receives the reason, and out holds the bytes read before the failure (none when
// the file could not be opened).
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

}  // namespace zq
