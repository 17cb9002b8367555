#pragma once

// The state database as the commands open it. One that another program holds locked, or
// that a newer program wrote, is the user's data and is left as it is: a command that
// writes state does nothing then (exit status 75, try later, for a lock; 2 for a newer
// database, which waiting does not mend), and a command that only reads goes on without it.

#include <memory>

#include "cli/commands.h"
#include "state/state_store.h"

namespace zq::cli {

// For a command that writes state: the store, or nothing with status set to the exit status
// and the reason printed. A damaged database was set aside and what could be read carried
// over, a database that cannot be made lives in memory: both go on, with a warning.
std::unique_ptr<state::StateStore> OpenStateForWriting(const CommandContext& context, int& status);

// For a command that only reads, while the window may hold the database: opened only to
// read, never set aside or written; one that cannot be read gives an empty store, with a
// warning.
std::unique_ptr<state::StateStore> OpenStateForReading(const CommandContext& context);

}  // namespace zq::cli
