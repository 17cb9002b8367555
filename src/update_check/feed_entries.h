#pragma once

// The entries of a feed as a reader sees them: one per RSS <item> (2.0 and 1.0) or Atom
// <entry>, each with the id it is known by. Whether an entry is new is decided by its id,
// never by its date: a post dated before the last check can still appear after it.

#include <string_view>
#include <vector>

#include "state/entries.h"

namespace zq {

// What is remembered of an entry; see state/entries.h.
using FeedEntry = state::Entry;

// The entries of text (a feed in CP932, as decoded from the wire), in document order.
// Entries with the same id after the first are left out. No entries when text is no
// feed.
std::vector<FeedEntry> ReadFeedEntries(std::string_view text);

}  // namespace zq
