#pragma once

// Merges the rows of the state database that name one site under several forms of its URL
// (stored before every lookup went through SiteKey) under the site's key.

namespace zq::state {

class Database;

void MergeSiteKeys(Database& db);

}  // namespace zq::state
