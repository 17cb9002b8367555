#include "app/list_rows.h"

#include <array>

#include "core/text/mb_string.h"

namespace zq {

std::vector<std::string> QueueRowCells(int row, const std::string& line) {
    std::string rest = line;
    std::vector<std::string> cells{std::to_string(row + 1)};
    for (int i = 0; i < 3; ++i) cells.push_back(CutToken(rest, "\t"));
    return cells;
}

std::vector<std::string> SiteRowCells(int row, const std::string& line) {
    std::string rest = line;
    std::array<std::string, 9> field;
    for (std::string& f : field) f = CutToken(rest, "\t");
    // The line keeps the fields in the catalogue's order; the view shows them in its own.
    constexpr std::array<int, 9> kShown{0, 1, 2, 4, 7, 5, 3, 6, 8};
    std::vector<std::string> cells{std::to_string(row + 1)};
    for (int i : kShown) cells.push_back(field[static_cast<size_t>(i)]);
    return cells;
}

}  // namespace zq
