#include "state/state_salvage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

namespace zq::state {
namespace {

// Enough seeks to find the edges of a few damaged regions in a table of any size.
constexpr int kMaxProbes = 400;
// The tables whose rows are carried all or none: see the header.
const std::set<std::string> kEntryTables = {"entries", "entry_sites", "entry_announcements"};

std::string Quoted(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::vector<std::string> Tables(Database& db) {
    std::vector<std::string> names;
    Statement s =
        db.Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (s.Step()) names.push_back(s.Text(0));
    return names;
}

std::vector<std::string> Columns(Database& db, const std::string& table) {
    std::vector<std::string> names;
    Statement s = db.Prepare("PRAGMA table_info(" + Quoted(table) + ")");
    while (s.Step()) names.push_back(s.Text(1));
    return names;
}

// The rows of one table read from the damaged file, each as the values of the columns
// both files have, kept until the table is read so that a table carried all or none can
// be left out.
class TableReader final {
public:
    TableReader(Database& from, const std::string& table, const std::vector<std::string>& columns)
        : from_(from), table_(table) {
        for (const std::string& c : columns) column_list_ += (column_list_.empty() ? "" : ", ") + Quoted(c);
    }

    // Reads every row it can; false when some could not be read.
    bool ReadAll() {
        try {
            return ReadByRowid();
        } catch (const StateError&) {
            // A table without rowids is read in one pass, as far as it goes.
            try {
                Statement s = from_.Prepare("SELECT " + column_list_ + " FROM " + Quoted(table_));
                while (s.Step()) Keep(s, 0);
                return true;
            } catch (const StateError&) {
                return false;
            }
        }
    }

    const std::vector<std::vector<sqlite3_value*>>& rows() const { return rows_; }
    // The rowid ranges no row could be read from, "a to b".
    const std::vector<std::pair<std::int64_t, std::int64_t>>& lost() const { return lost_; }

    ~TableReader() {
        for (auto& row : rows_)
            for (sqlite3_value* v : row) sqlite3_value_free(v);
    }
    TableReader(const TableReader&) = delete;
    TableReader& operator=(const TableReader&) = delete;

private:
    void Keep(const Statement& s, int first) {
        sqlite3_stmt* statement = s.handle();
        std::vector<sqlite3_value*> row;
        const int count = sqlite3_column_count(statement);
        for (int i = first; i < count; ++i)
            row.push_back(sqlite3_value_dup(sqlite3_column_value(statement, i)));
        rows_.push_back(std::move(row));
    }

    // Scans rowids in (lo, hi) one way; gives the last rowid read (or the start) and whether
    // the scan reached its end without an error.
    bool Scan(std::int64_t lo, std::int64_t hi, bool up, std::int64_t& last) {
        last = up ? lo : hi;
        Statement s = from_.Prepare("SELECT rowid, " + column_list_ + " FROM " + Quoted(table_) +
                                    " WHERE rowid > ? AND rowid < ? ORDER BY rowid" + (up ? "" : " DESC"));
        s.Bind(1, lo).Bind(2, hi);
        try {
            while (s.Step()) {
                if (seen_.insert(s.Int(0)).second) Keep(s, 1);
                last = s.Int(0);
            }
            return true;
        } catch (const StateError& error) {
            if (!Damage(error.code())) throw;
            return false;
        }
    }

    static bool Damage(int code) {
        const int primary = code & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR;
    }

    bool ReadByRowid() {
        constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps = {{kMin, kMax}};
        bool whole = true;
        int probes = 0;
        while (!gaps.empty()) {
            const auto [lo, hi] = gaps.back();
            gaps.pop_back();
            std::int64_t a = lo, b = hi;
            if (Scan(lo, hi, true, a)) continue;
            whole = false;
            if (Scan(a, hi, false, b)) continue;
            // Rows between a and b sit behind damage; seeking into the middle may find some.
            if (++probes > kMaxProbes || b - a <= 2) {
                lost_.emplace_back(a, b);
                continue;
            }
            const std::int64_t mid = a / 2 + b / 2;
            gaps.emplace_back(a, mid + 1);
            gaps.emplace_back(mid, b);
        }
        return whole;
    }

    Database& from_;
    std::string table_;
    std::string column_list_;
    std::vector<std::vector<sqlite3_value*>> rows_;
    std::set<std::int64_t> seen_;
    std::vector<std::pair<std::int64_t, std::int64_t>> lost_;
};

std::string LostText(const std::vector<std::pair<std::int64_t, std::int64_t>>& lost) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::string text;
    // The gaps left by the seeks, each (a, b) the rowids between a and b, joined where they
    // meet.
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps = lost, sorted;
    std::sort(gaps.begin(), gaps.end());
    for (const auto& gap : gaps) {
        if (!sorted.empty() && gap.first < sorted.back().second)
            sorted.back().second = std::max(sorted.back().second, gap.second);
        else
            sorted.push_back(gap);
    }
    for (size_t i = 0; i < sorted.size() && i < 5; ++i) {
        const auto [a, b] = sorted[i];
        text += i ? ", " : " (rowid ";
        if (a == kMin && b == kMax)
            text += "all";
        else if (a == kMin)
            text += "below " + std::to_string(b);
        else if (b == kMax)
            text += "above " + std::to_string(a);
        else
            text += std::to_string(a + 1) + "-" + std::to_string(b - 1);
    }
    if (sorted.size() > 5) text += ", ...";
    return text.empty() ? text : text + ")";
}

}  // namespace

std::vector<std::string> CarryReadableRows(Database& into, const std::string& damaged_path) {
    std::vector<std::string> not_carried;
    std::unique_ptr<Database> from;
    std::vector<std::string> tables;
    try {
        from = std::make_unique<Database>(damaged_path, Database::Mode::ReadOnly);
        from->SetCheckpointOnClose(false);
        // Lets SQLite read a file shorter than its header says (cut short), as far as it goes.
        from->Exec("PRAGMA writable_schema=ON");
        tables = Tables(*from);
    } catch (const StateError& error) {
        return {std::string("nothing could be read: ") + error.what()};
    }
    std::vector<std::string> known;
    try {
        known = Tables(into);
    } catch (const StateError& error) {
        return {std::string("nothing could be written: ") + error.what()};
    }

    struct Read {
        std::string table;
        std::vector<std::string> columns;
        std::unique_ptr<TableReader> reader;
        bool whole = false;
    };
    std::vector<Read> reads;
    bool entries_whole = true;
    for (const std::string& table : tables) {
        if (std::find(known.begin(), known.end(), table) == known.end()) {
            not_carried.push_back(table + ": a table this program does not know");
            continue;
        }
        Read read{table, {}, nullptr, false};
        try {
            const std::vector<std::string> wanted = Columns(into, table);
            for (const std::string& c : Columns(*from, table))
                if (std::find(wanted.begin(), wanted.end(), c) != wanted.end()) read.columns.push_back(c);
        } catch (const StateError& error) {
            not_carried.push_back(table + ": " + error.what());
            if (kEntryTables.count(table)) entries_whole = false;
            continue;
        }
        if (read.columns.empty()) continue;
        read.reader = std::make_unique<TableReader>(*from, table, read.columns);
        read.whole = read.reader->ReadAll();
        if (!read.whole && kEntryTables.count(table)) entries_whole = false;
        reads.push_back(std::move(read));
    }

    for (Read& read : reads) {
        if (kEntryTables.count(read.table) && !entries_whole) {
            not_carried.push_back(read.table + ": left out (" + std::to_string(read.reader->rows().size()) +
                                  " rows read, not all): the next check of each site is a new start");
            continue;
        }
        std::string columns, marks;
        for (const std::string& c : read.columns) {
            columns += (columns.empty() ? "" : ", ") + Quoted(c);
            marks += marks.empty() ? "?" : ", ?";
        }
        int refused = 0;
        try {
            Transaction transaction(into);
            Statement insert = into.Prepare("INSERT OR IGNORE INTO " + Quoted(read.table) + " (" + columns +
                                            ") VALUES (" + marks + ")");
            for (const auto& row : read.reader->rows()) {
                for (size_t i = 0; i < row.size(); ++i)
                    sqlite3_bind_value(insert.handle(), static_cast<int>(i + 1), row[i]);
                try {
                    insert.Run();
                } catch (const StateError&) {
                    insert.Reset();
                    ++refused;
                }
            }
            transaction.Commit();
        } catch (const StateError& error) {
            not_carried.push_back(read.table + ": " + error.what());
            continue;
        }
        if (!read.whole)
            not_carried.push_back(read.table + ": " + std::to_string(read.reader->rows().size()) +
                                  " rows carried, some could not be read" + LostText(read.reader->lost()));
        if (refused > 0)
            not_carried.push_back(read.table + ": " + std::to_string(refused) + " rows read were not valid");
    }
    return not_carried;
}

}  // namespace zq::state
