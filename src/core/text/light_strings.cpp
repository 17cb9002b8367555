#include "core/text/light_strings.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>

#include "core/text/line_splitter.h"
#include "core/text/mb_string.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"

namespace zq {
namespace {

constexpr int kGrowth = 32;
// The loaders presize the slots for lines of this many bytes on average.
constexpr size_t kAssumedLineLength = 28;

// The capacity the loaders presize for an input of `bytes` bytes. A size beyond the
// limit is passed on as one more than the limit, so that SetCapacity refuses it.
int PresizeFor(size_t bytes) {
    return static_cast<int>(std::min(bytes / kAssumedLineLength, size_t{LightStrings::kMaxListSize} + 1));
}

// Every list takes the next number, from any thread.
std::uint64_t NewListId() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

LightStrings::Item::Item(std::string_view text) : size_(text.size()), owned_(!text.empty()) {
    if (!owned_) return;
    char* copy = new char[text.size()];
    std::memcpy(copy, text.data(), text.size());
    data_ = copy;
}

LightStrings::Item LightStrings::Item::InAdoptedBlock(std::string_view line) {
    Item item;
    item.data_ = line.data();
    item.size_ = line.size();
    return item;
}

LightStrings::Item::Item(Item&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      owned_(std::exchange(other.owned_, false)) {}

LightStrings::Item& LightStrings::Item::operator=(Item&& other) noexcept {
    if (this != &other) {
        if (owned_) delete[] data_;
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

LightStrings::Item::~Item() {
    if (owned_) delete[] data_;
}

ListError::ListError() : std::out_of_range(Sjis("インデックスがリストの範囲を超えています")) {}

LightStrings::LightStrings(std::string separator) : separator_(std::move(separator)), list_id_(NewListId()) {}

void LightStrings::Error() {
    throw ListError();
}

void LightStrings::CheckIndex(int index) const {
    if (index < 0 || index >= Count()) Error();
}

void LightStrings::GrowIfFull() {
    if (Count() == capacity_) SetCapacity(capacity_ + kGrowth);
}

std::string LightStrings::Get(int index) const {
    CheckIndex(index);
    return std::string(items_[static_cast<size_t>(index)].View());
}

std::string_view LightStrings::GetView(int index) const {
    CheckIndex(index);
    return items_[static_cast<size_t>(index)].View();
}

void LightStrings::Put(int index, std::string_view text) {
    CheckIndex(index);
    items_[static_cast<size_t>(index)] = Item(text);
    ++changes_;
}

int LightStrings::Add(std::string_view text) {
    GrowIfFull();
    items_.emplace_back(text);
    ++changes_;
    return Count() - 1;
}

void LightStrings::Insert(int index, std::string_view text) {
    if (index < 0 || index > Count()) Error();
    GrowIfFull();
    items_.insert(items_.begin() + index, Item(text));
    ++changes_;
}

void LightStrings::Delete(int index) {
    CheckIndex(index);
    items_.erase(items_.begin() + index);
    ++changes_;
}

void LightStrings::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(items_[static_cast<size_t>(index1)], items_[static_cast<size_t>(index2)]);
    ++changes_;
}

void LightStrings::Clear() {
    items_ = std::vector<Item>();
    block_.reset();
    capacity_ = 0;
    ++changes_;
}

void LightStrings::SetCount(int n) {
    if (n < 0 || n > kMaxListSize) Error();
    if (n > capacity_) SetCapacity(n);
    items_.resize(static_cast<size_t>(n));
    ++changes_;
}

void LightStrings::SetCapacity(int n) {
    if (n < Count() || n > kMaxListSize) Error();
    capacity_ = n;
    // Give memory back when the list was cut down a long way; the vector grows on its
    // own, so a larger capacity needs no reservation.
    if (static_cast<size_t>(n) < items_.capacity() / 2) items_.shrink_to_fit();
}

int LightStrings::IndexOf(std::string_view text) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].View() == text) return static_cast<int>(i);
    return -1;
}

int LightStrings::IndexOfName(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        // The item matches only when its first separator stands right after a name of
        // the same length, so the search need not look further than that. Character
        // starts up to there are the same in the head as in the whole item.
        const std::string_view head = items_[i].View().substr(0, name.size() + separator_.size());
        if (FindAtCharStart(head, separator_) == name.size() &&
            EqualIgnoringCase(head.substr(0, name.size()), name))
            return static_cast<int>(i);
    }
    return -1;
}

std::string LightStrings::GetValue(std::string_view name) const {
    const int index = IndexOfName(name);
    if (index < 0) return {};
    return std::string(items_[static_cast<size_t>(index)].View().substr(name.size() + separator_.size()));
}

void LightStrings::SetValue(std::string_view name, std::string_view value) {
    std::string line;
    line.reserve(name.size() + separator_.size() + value.size());
    line.append(name).append(separator_).append(ReplaceAll(value, "\r\n", ""));
    const int index = IndexOfName(name);
    if (index < 0)
        Add(line);
    else
        items_[static_cast<size_t>(index)] = Item(line);
    ++changes_;
}

std::string LightStrings::GetText() const {
    size_t size = 0;
    for (const Item& item : items_) size += item.View().size() + 2;
    std::string text;
    text.reserve(size);
    for (const Item& item : items_) text.append(item.View()).append("\r\n");
    return text;
}

void LightStrings::SetText(std::string_view text) {
    Clear();
    if (text.empty()) return;
    SetCapacity(PresizeFor(text.size()));
    if (text.front() == '\0') {
        // The first line is taken before the NUL test: a text that begins with NUL
        // still gives one empty line.
        Add({});
    } else {
        LineSplitter lines(text);
        for (std::string_view line; lines.Next(line);) Add(line);
    }
    SetCapacity(Count());
}

void LightStrings::AdoptLines(std::unique_ptr<char[]> block, const std::vector<std::string_view>& lines) {
    if (lines.size() > size_t{kMaxListSize}) Error();
    Clear();
    SetCapacity(static_cast<int>(lines.size()));
    items_.reserve(lines.size());
    for (const std::string_view line : lines) items_.push_back(Item::InAdoptedBlock(line));
    block_ = std::move(block);
}

std::string LightStrings::GetCommaText() const {
    auto needs_quotes = [](std::string_view item) {
        return item.find_first_of(" ,") != std::string_view::npos;
    };
    size_t size = 0;
    for (const Item& item : items_) size += item.View().size() + (needs_quotes(item.View()) ? 3 : 1);
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < items_.size(); ++i) {
        const std::string_view item = items_[i].View();
        if (i > 0) text += ',';
        // A quote inside the item is copied as it is, not doubled.
        if (needs_quotes(item))
            text.append(1, '"').append(item).append(1, '"');
        else
            text.append(item);
    }
    return text;
}

void LightStrings::SetCommaText(std::string_view text) {
    Clear();
    size_t pos = 0;
    while (pos < text.size()) {
        const bool quoted = text[pos] == '"';
        if (quoted) ++pos;
        size_t end = pos;
        for (; end < text.size(); ++end) {
            const char c = text[end];
            if (c == '\r' || c == '\0' || c == '"' || (c == ',' && !quoted)) break;
        }
        Add(text.substr(pos, end - pos));
        // Past the byte that ended the field; after a closing quote also past the comma
        // that should follow it, whatever byte stands there.
        pos = end + (quoted ? 2 : 1);
    }
}

void LightStrings::LoadFromFile(const std::string& file_name) {
    Clear();
    std::string bytes;
    std::string error;
    const bool read = ReadWholeFile(file_name, bytes, &error);
    SetCapacity(PresizeFor(bytes.size()));
    std::string_view rest(bytes);
    rest = rest.substr(0, rest.find('\x1a'));  // Ctrl-Z ends a text file
    while (!rest.empty()) {
        const size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        // A CR ends the line's text; the rest up to the LF is skipped.
        Add(line.substr(0, line.find('\r')));
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
    }
    if (!read) throw FileError(error);
    SetCapacity(Count());
}

void LightStrings::SaveToFile(const std::string& file_name) const {
    std::string error;
    if (!WriteFileAtomically(file_name, GetText(), &error)) throw FileError(error);
}

void LightStrings::SaveToStream(std::ostream& stream) const {
    const std::string text = GetText();
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!stream) throw FileError("cannot write to the stream");
}

void LightStrings::LoadFromStream(std::istream& stream) {
    Clear();
    std::streambuf* buffer = stream.rdbuf();
    if (!buffer) return;
    std::string bytes;
    char chunk[64 * 1024];
    for (std::streamsize n; (n = buffer->sgetn(chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, static_cast<size_t>(n));
    SetText(bytes);
}

}  // namespace zq
