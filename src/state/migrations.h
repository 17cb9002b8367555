#pragma once

// The schema of the state database as an ordered list of steps. The schema version
// (PRAGMA user_version) is the number of steps applied; opening a database applies the
// steps it lacks, in order, each in its own transaction.
//
// To add a table or a column: append a step at the end of the list in migrations.cpp.
// Never edit, reorder or remove a step that has landed: databases out there have run it.

#include <vector>

namespace zq::state {

class Database;

struct Migration {
    const char* what;  // one line for the log and for readers of the list
    const char* sql;   // one or more statements
    // What SQL alone cannot do, run after sql in the step's transaction; may be null.
    void (*apply)(Database& db) = nullptr;
};

const std::vector<Migration>& Migrations();

// The schema version this program writes: the number of steps.
int SchemaVersion();

}  // namespace zq::state
