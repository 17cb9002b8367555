#include "update_check/feed_entries.h"

#include <functional>
#include <optional>
#include <unordered_set>

#include "core/text/markup.h"
#include "update_check/dates.h"

namespace zq {
namespace {

constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;

void Mix(std::uint64_t& hash, std::string_view text) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    hash ^= 0xff;  // a separator, so "ab"+"c" and "a"+"bc" differ
    hash *= 1099511628211ull;
}

std::string_view Trim(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool SelfClosing(const MarkupTag& tag) {
    const std::string_view a = Trim(tag.attributes);
    return !a.empty() && a.back() == '/';
}

// The name of a tag without a leading '/', and whether it is an end tag.
std::string_view BareName(const MarkupTag& tag, bool& closing) {
    closing = !tag.name.empty() && tag.name.front() == '/';
    return closing ? tag.name.substr(1) : tag.name;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool IsEntryTag(std::string_view name) {
    return EqualsNoCase(name, "item") || EqualsNoCase(name, "entry") || EqualsNoCase(name, "rdf:item");
}

enum class Field { None, Guid, Id, Link, Title, PubDate, DcDate, Published, Updated, Content };

Field FieldOf(std::string_view name) {
    struct Name {
        std::string_view lower;
        Field field;
    };
    static constexpr Name kNames[] = {
        {"guid", Field::Guid},           {"id", Field::Id},
        {"link", Field::Link},           {"title", Field::Title},
        {"pubdate", Field::PubDate},     {"dc:date", Field::DcDate},
        {"published", Field::Published}, {"updated", Field::Updated},
        {"description", Field::Content}, {"content:encoded", Field::Content},
        {"content", Field::Content},     {"summary", Field::Content},
    };
    for (const Name& n : kNames)
        if (EqualsNoCase(name, n.lower)) return n.field;
    return Field::None;
}

struct Building {
    FeedEntry entry;
    std::string guid, atom_id, content, date_text;
    bool have_link = false;
    bool date_is_internet = false;
};

std::optional<double> ReadDate(std::string_view text, bool internet) {
    if (text.empty()) return std::nullopt;
    auto value = internet ? ReadInternetDate(text) : ReadW3cDate(text);
    if (!value) value = internet ? ReadW3cDate(text) : ReadInternetDate(text);
    return value;
}

FeedEntry Finish(Building& b) {
    FeedEntry& e = b.entry;
    if (!b.guid.empty()) {
        e.id = b.guid;
    } else if (!b.atom_id.empty()) {
        e.id = b.atom_id;
    } else if (!e.link.empty()) {
        e.id = e.link;
    } else {
        e.id = e.title + "\n" + (e.updated.empty() ? e.published : e.updated);
    }
    const bool updated = !e.updated.empty();
    e.date = ReadDate(updated ? e.updated : e.published, !updated && b.date_is_internet).value_or(0);
    std::uint64_t hash = kFnvBasis;
    Mix(hash, e.title);
    Mix(hash, e.link);
    Mix(hash, e.updated);
    Mix(hash, b.content);
    e.content_hash = hash;
    return std::move(e);
}

// The memory a string's text takes beside the string itself: none for a short one kept
// inside, else its block with the allocator's own bytes.
std::size_t HeapBytes(const std::string& s) {
    return s.capacity() > 15 ? s.capacity() + 1 + 16 : 0;
}

// The set of the ids seen holds the entries' places, not copies of their ids: a feed of
// many short entries would take almost as much again for the copies.
struct HashOfIdAt {
    const std::vector<FeedEntry>* entries;
    std::size_t operator()(std::size_t i) const { return std::hash<std::string>{}((*entries)[i].id); }
};
struct SameIdAt {
    const std::vector<FeedEntry>* entries;
    bool operator()(std::size_t a, std::size_t b) const { return (*entries)[a].id == (*entries)[b].id; }
};
using IdsSeen = std::unordered_set<std::size_t, HashOfIdAt, SameIdAt>;

// The memory an entry takes once kept: its strings, and its node in the set of ids seen
// (the place, its hash and the link to the next, with the allocator's own bytes).
std::size_t EntryBytes(const FeedEntry& e) {
    return HeapBytes(e.id) + HeapBytes(e.link) + HeapBytes(e.title) + HeapBytes(e.published) +
           HeapBytes(e.updated) + 32;
}

// How many tags go by between two reports to room.
constexpr int kRoomEveryTags = 1024;

}  // namespace

std::vector<FeedEntry> ReadFeedEntries(std::string_view text, const EntriesRoom& room, bool* stopped) {
    std::vector<FeedEntry> entries;
    IdsSeen ids(0, HashOfIdAt{&entries}, SameIdAt{&entries});
    std::optional<Building> current;
    std::size_t kept_bytes = 0;  // of the entries' strings and the ids set
    int tags = 0;
    for (auto tag = NextTag(text, 0); tag; tag = NextTag(text, tag->end)) {
        if (room && ++tags % kRoomEveryTags == 0 &&
            !room(kept_bytes + entries.capacity() * sizeof(FeedEntry) + ids.bucket_count() * 8)) {
            if (stopped) *stopped = true;
            break;
        }
        bool closing = false;
        const std::string_view name = BareName(*tag, closing);
        if (IsEntryTag(name)) {
            if (closing && current) {
                entries.push_back(Finish(*current));
                if (ids.insert(entries.size() - 1).second)
                    kept_bytes += EntryBytes(entries.back());
                else
                    entries.pop_back();  // an id seen before
                current.reset();
            } else if (!closing) {
                current.emplace();
            }
            continue;
        }
        if (!current || closing) continue;
        const Field field = FieldOf(name);
        if (field == Field::None) continue;

        Building& b = *current;
        if (field == Field::Link) {
            // Atom: <link href="…"/>, the page itself being the alternate (or unnamed) one.
            if (const auto href = TagAttribute(tag->attributes, "href")) {
                const auto rel = TagAttribute(tag->attributes, "rel");
                if (!b.have_link && (!rel || EqualsNoCase(*rel, "alternate"))) {
                    b.entry.link = DecodeMarkupText(Trim(*href));
                    b.have_link = true;
                }
                if (SelfClosing(*tag)) continue;
            }
        }
        if (SelfClosing(*tag)) continue;

        // The element's content runs to its own end tag; tags inside it (Atom's xhtml
        // content) are passed over with it.
        std::size_t inner_end = text.size();
        std::size_t after = text.size();
        for (auto end = NextTag(text, tag->end); end; end = NextTag(text, end->end)) {
            bool end_closing = false;
            const std::string_view end_name = BareName(*end, end_closing);
            if (end_closing && SameName(end_name, name)) {
                inner_end = end->begin;
                after = end->end;
                break;
            }
            if (IsEntryTag(end_name)) {  // an unclosed element: the entry ends it
                inner_end = end->begin;
                after = end->begin;
                break;
            }
        }
        const std::string_view inner = text.substr(tag->end, inner_end - tag->end);
        auto decoded = [&] { return DecodeMarkupText(Trim(inner)); };
        switch (field) {
            case Field::Guid:
                b.guid = decoded();
                break;
            case Field::Id:
                b.atom_id = decoded();
                break;
            case Field::Link:
                if (!b.have_link) {
                    b.entry.link = decoded();
                    b.have_link = !b.entry.link.empty();
                }
                break;
            case Field::Title:
                if (b.entry.title.empty()) b.entry.title = decoded();
                break;
            case Field::PubDate:
            case Field::DcDate:
            case Field::Published:
                if (b.entry.published.empty()) {
                    b.entry.published = decoded();
                    b.date_is_internet = field == Field::PubDate;
                }
                break;
            case Field::Updated:
                if (b.entry.updated.empty()) b.entry.updated = decoded();
                break;
            case Field::Content:
                b.content.append(inner);
                break;
            case Field::None:
                break;
        }
        // Continue after the element: NextTag resumes at tag->end, so step the cursor.
        if (after > tag->end) tag->end = after;
    }
    return entries;
}

}  // namespace zq
