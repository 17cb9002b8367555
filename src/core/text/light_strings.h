#pragma once

// LightStrings: the program's list of text lines (CP932 byte strings), which doubles
// as a name-value list: an item name + separator + value is found by its name,
// compared without regard to letter case.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zq {

// Raised for an index or size out of range; the list is left unchanged. The message is
// "インデックスがリストの範囲を超えています" in CP932.
class ListError final : public std::out_of_range {
public:
    ListError();
};

// Raised by the file and stream operations; what() tells the file and the reason.
class FileError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LightStrings final {
public:
    // Capacity and Count never exceed this.
    static constexpr int kMaxListSize = 134'217'727;

    explicit LightStrings(std::string separator);
    LightStrings(const LightStrings&) = delete;
    LightStrings& operator=(const LightStrings&) = delete;

    // Which list, and how many times its items have changed: equal stamps mean the same
    // list with the same items. No two lists share a stamp, even one after the other at
    // the same address, so a stamp kept from an earlier look tells whether anything
    // changed since without keeping a copy of the items.
    struct Stamp {
        std::uint64_t list = 0;
        std::uint64_t changes = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp ChangeStamp() const { return {list_id_, changes_}; }

    int Count() const { return static_cast<int>(items_.size()); }
    int Capacity() const { return capacity_; }
    const std::string& Separator() const { return separator_; }

    std::string Get(int index) const;
    // Get without the copy, for passes over long lists; valid until the list changes.
    std::string_view GetView(int index) const;
    void Put(int index, std::string_view text);
    int Add(std::string_view text);
    // index == Count appends.
    void Insert(int index, std::string_view text);
    void Delete(int index);
    void Exchange(int index1, int index2);
    // Frees all items and all slots: Count = Capacity = 0.
    void Clear();
    // Grows Capacity to n when needed; items from n on are dropped, new ones are empty.
    void SetCount(int n);
    // n must lie in Count..kMaxListSize.
    void SetCapacity(int n);

    // First item equal to text byte for byte, or -1.
    int IndexOf(std::string_view text) const;
    // First item whose name (the text before the first separator that starts a character)
    // equals name, ignoring the case of ASCII and full-width Latin letters; -1 if none.
    int IndexOfName(std::string_view name) const;
    // The item's text after the name and the separator; empty when the name is absent.
    std::string GetValue(std::string_view name) const;
    // Replaces the item of name, or appends one, by name + separator + value, with
    // every CR LF pair taken out of value.
    void SetValue(std::string_view name, std::string_view value);

    // Every item followed by CR LF.
    std::string GetText() const;
    // Replaces the items by the lines of text: CR LF, CR and LF end a line, a NUL byte
    // ends the text.
    void SetText(std::string_view text);
    // Replaces the items by lines that lie in block, which the list keeps for as long as
    // any of them may be in use: a loader that has split a text of its own hands it over
    // with no copy of the lines. Raises ListError, with the list unchanged, for more
    // lines than a list holds.
    void AdoptLines(std::unique_ptr<char[]> block, const std::vector<std::string_view>& lines);
    // Items joined by ","; an item holding a space or a comma is put in double quotes.
    std::string GetCommaText() const;
    void SetCommaText(std::string_view text);

    // Replaces the items by the lines of a text file. Lines end at LF, a CR ends the
    // text of its line, and a Ctrl-Z byte ends the file. Raises FileError; after a
    // failed read the list holds the lines read before it.
    void LoadFromFile(const std::string& file_name);
    // Writes every item followed by CR LF, replacing the file atomically. Raises
    // FileError; the old file is then left as it was.
    void SaveToFile(const std::string& file_name) const;
    // Writes GetText at the stream's position.
    void SaveToStream(std::ostream& stream) const;
    // Replaces the items by SetText of the bytes from the stream's position to its end.
    void LoadFromStream(std::istream& stream);

    [[noreturn]] static void Error();

private:
    // An item's bytes: a block of its own, or a line of the block the list was handed
    // by AdoptLines.
    class Item final {
    public:
        Item() = default;
        explicit Item(std::string_view text);
        static Item InAdoptedBlock(std::string_view line);
        Item(Item&& other) noexcept;
        Item& operator=(Item&& other) noexcept;
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;
        ~Item();

        std::string_view View() const { return {data_, size_}; }

    private:
        const char* data_ = nullptr;
        size_t size_ = 0;
        bool owned_ = false;
    };

    void CheckIndex(int index) const;
    // Add and Insert grow the slots by 32 when every slot is taken.
    void GrowIfFull();

    std::string separator_;
    // Holds exactly Count items. Capacity is kept as its own number with the growth
    // rules of the list (steps of 32, presizing and shrinking by the text and file
    // loaders), while the vector underneath grows geometrically: a vector reallocated
    // in steps of 32 would make building a long list quadratic.
    std::vector<Item> items_;
    int capacity_ = 0;
    // The block of AdoptLines; the lines still taken from it point into it.
    std::unique_ptr<char[]> block_;
    std::uint64_t list_id_;
    // Counted by every operation that can change an item, their order or their number.
    std::uint64_t changes_ = 0;
};

}  // namespace zq
