#pragma once

#include <string>
#include <vector>

namespace zq {

// Row fills of the two list views (CP932 cells, one per column).

// Ping queue: No (row + 1), PingUrl, SiteName, SiteUrl of a queue line.
std::vector<std::string> QueueRowCells(int row, const std::string& line);

// Site list: No, then the site line's fields in display order: title, URL, last ping, last
// update, HEAD date, category, registered, feed URL, HEAD check.
std::vector<std::string> SiteRowCells(int row, const std::string& line);

}  // namespace zq
