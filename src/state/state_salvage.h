#pragma once

// What a damaged state database still holds, carried into a new one: the IndexNow keys,
// the channels, the ledger and the servers' records are the user's data, and a damaged
// page costs only the rows on it.

#include <string>
#include <vector>

#include "state/sqlite.h"

namespace zq::state {

// Copies every row of the damaged database at damaged_path that can still be read into
// the table of the same name in into (already of the current schema), column by column
// where both have the column; a row into already holds is kept as it is. A table is read
// around its damaged pages, from both ends and by seeking past them. The damaged file is
// only read. Gives a line for each table of which something could not be carried
// (nothing when everything was).
//
// The entries seen are carried only when all of them could be read: a part of them would
// make the posts that were lost look new and announce them again, where none at all makes
// the next check a baseline, as for a new database.
std::vector<std::string> CarryReadableRows(Database& into, const std::string& damaged_path);

}  // namespace zq::state
