#pragma once

// The entries of a feed as a reader sees them: one per RSS <item> (2.0 and 1.0) or Atom
// <entry>, each with the id it is known by. Whether an entry is new is decided by its id,
// never by its date: a post dated before the last check can still appear after it.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "state/entries.h"

namespace zq {

// What is remembered of an entry; see state/entries.h.
using FeedEntry = state::Entry;

// Told now and then, while the entries of a long feed are read, the bytes they take so
// far (may wait for that much memory); false ends the reading where it is.
using EntriesRoom = std::function<bool(std::size_t bytes)>;

// The entries of text (a feed in CP932, as decoded from the wire), in document order.
// Entries with the same id after the first are left out. No entries when text is no
// feed. When room ends the reading, *stopped is set and the entries read so far come back.
std::vector<FeedEntry> ReadFeedEntries(std::string_view text, const EntriesRoom& room = {},
                                       bool* stopped = nullptr);

}  // namespace zq
