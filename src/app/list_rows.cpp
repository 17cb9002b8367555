/*
 * Turns one stored line into the text cells of one list row, for the ping queue view and for the
 * site list view.
 */
#include "app/list_rows.h"

#include "catalogue/site_record.h"
#include "ping/ping_queue.h"

namespace zq {

std::vector<std::string> QueueRowCells(int row, const std::string& line) {
    PingQueueEntry rec = ParseQueueLine(line);
    // The displayed number is one-based (row 0 shows as 1), and the parsed fields are moved out
    // because the entry is discarded afterwards.
    return {std::to_string(row + 1), std::move(rec.PingUrl), std::move(rec.SiteName), std::move(rec.SiteUrl)};
}

std::vector<std::string> SiteRowCells(int row, const std::string& line) {
    SiteListCells cells = SiteListRowCells(row, line);
    return {std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end())};
}

}  // namespace zq
