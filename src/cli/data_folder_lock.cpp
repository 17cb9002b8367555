#include "cli/data_folder_lock.h"

#include "platform/atomic_file.h"
#include "platform/code_page.h"

namespace zq::cli {

std::optional<DataFolderLock> LockDataFolderForWriting(const std::string& data_folder, std::string& refusal) {
    DataFolderLockFailure failure;
    std::optional<DataFolderLock> lock = TryLockDataFolder(data_folder, &failure);
    if (!lock) {
        std::string folder = data_folder;
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // The window's box text, with the terminal's line ends.
        std::string text = Cp932ToUtf8(DataFolderLockMessage(Utf8ToCp932(folder), failure));
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        refusal = text;
        return std::nullopt;
    }
    // Only the lock's holder may clear them: another program's save could be under way.
    RemoveLeftoverTemporaries(data_folder);
    return lock;
}

}  // namespace zq::cli
