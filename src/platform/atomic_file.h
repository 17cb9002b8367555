#pragma once

// Whole-file reads and writes. Bytes go through unchanged: no byte-order mark, no
// line-break or code conversion.

#include <string>
#include <string_view>

namespace zq {

// Replaces the file at path by bytes so that the file is at every moment either the
// old one or the new one, whole: the bytes go to a temporary file beside it, which is
// synced and then renamed over the old one.
// - A symbolic link is followed: its final target is replaced and the link stays.
// - A file that already holds exactly these bytes is not written at all.
// - An existing file keeps its permission bits; one the user may not write, or one
//   marked read-only for everybody, is refused as a plain write would be.
// - Temporary files of this file left by a process that was killed while saving are
//   removed first.
// - A file-size limit fails the write (SIGXFSZ is ignored from the first write on).
// On failure the old file is untouched, the temporary file is removed, the result is
// false and error (when given) receives the reason.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Reads the whole file into out. On failure the result is false, error (when given)
// receives the reason, and out holds the bytes read before the failure (none when
// the file could not be opened).
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error = nullptr);

// The path a write to path replaces: path itself, or the final target of the symbolic
// links it names (a target that does not exist yet included).
std::string ResolveLinks(const std::string& path);

// Removes from folder the temporary files of atomic writes whose writer is gone (killed
// while saving), of every file. Called once at start, with the data folder locked.
// Gives the number of files removed.
int RemoveLeftoverTemporaries(const std::string& folder);

}  // namespace zq
