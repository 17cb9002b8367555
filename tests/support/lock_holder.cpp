#include "support/lock_holder.h"

#include <unistd.h>

#include <cstdio>

#include "platform/data_folder_lock.h"

namespace zq::test {

std::function<int()> HoldDataFolderLock(const std::string& folder) {
    return [folder]() -> int {
        auto lock = TryLockDataFolder(folder);
        std::printf("%s\n", lock ? "locked" : "refused");
        std::fflush(stdout);
        for (;;) ::pause();
    };
}

}  // namespace zq::test
