#pragma once

// Whole-file reads and writes. Bytes go through unchanged: no byte-order mark, no
// line-break or code conversion.

#include <memory>
#include <string>
#include <string_view>

namespace zq {

// Replaces the file at path by bytes so that the file is at every moment either the
// old one or the new one, whole: the bytes go to a temporary file beside it, which is
// synced and then renamed over the old one.
// - A symbolic link is followed: its final target is replaced and the link stays.
// - A file that already holds exactly these bytes is not written at all.
// - An existing file keeps its permission bits; one the user may not write, or one
//   marked read-only for everybody, is refused as a plain write would be. A new file is
//   readable and writable by its owner alone (0600).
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

// A whole file's bytes in one block of their own, read without clearing the block first,
// which a reader that keeps the bytes can take over: a large file is read with one copy,
// from the system's cache into the block.
class FileBytes final {
public:
    // False when the file cannot be read; error (when given) receives the reason.
    bool Read(const std::string& path, std::string* error = nullptr);
    std::string_view View() const { return {block_.get(), size_}; }
    // The block, for whoever keeps parts of the bytes; this is left empty.
    std::unique_ptr<char[]> TakeBlock();

private:
    std::unique_ptr<char[]> block_;
    size_t size_ = 0;
};

// Compares a file with bytes handed in piece by piece, reading the file in blocks as the
// pieces come: a large file is compared with a text being made without a copy of either.
// The pieces go in through append, named as std::string's, so that code which makes a
// text can write it into a string or into a comparison alike.
class FileComparison final {
public:
    // A file that cannot be opened or read matches nothing.
    explicit FileComparison(const std::string& path);
    ~FileComparison();
    FileComparison(const FileComparison&) = delete;
    FileComparison& operator=(const FileComparison&) = delete;

    FileComparison& append(std::string_view piece);
    // True when the pieces so far make the whole file, byte for byte.
    bool Matches();

private:
    // Reads the next block; false at the end of the file or on an error.
    bool Fill();

    int fd_;
    std::unique_ptr<char[]> block_;
    size_t filled_ = 0;
    size_t used_ = 0;
    bool same_;
};

// The path a write to path replaces: path itself, or the final target of the symbolic
// links it names (a target that does not exist yet included).
std::string ResolveLinks(const std::string& path);

// A new, empty file beside path, named as WriteFileAtomically names its temporaries (so a
// cleaner removes it when its writer is killed), 0600 and locked while the descriptor is
// open: for a writer that fills the file its own way and renames it over path. -1 (errno
// set) when none can be made; temp_path receives its path.
int CreateTemporaryBeside(const std::string& path, std::string& temp_path);

// Removes from folder the temporary files of atomic writes whose writer is gone (killed
// while saving), of every file. Called once at start, with the data folder locked.
// Gives the number of files removed.
int RemoveLeftoverTemporaries(const std::string& folder);

}  // namespace zq
