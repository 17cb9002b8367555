/*
 * Reads and writes a settings file of three parts, each ended by its marker: single-line
 * name-value pairs, multi-line values wrapped in tagged sections, and registered integer
 * properties wrapped in sections named with the property suffix. WriteString chooses the part by
 * whether the value holds CR LF, and ReadString looks in the name-value part first. Window
 * positions are kept as four tab-separated integers, and the catalogue file name is accepted only
 * when it names a plain file inside the data folder.
 */
#include "core/settings/settings_file.h"

#include <sys/stat.h>

#include <charconv>

#include "core/text/mb_string.h"
#include "core/text/sections.h"
#include "platform/data_folder.h"

namespace zq {
namespace {

// A decimal integer with an optional sign and nothing around it; anything else, an
// overflow among it, is no number.
std::optional<int> ParseDecimal(std::string_view text) {
    // from_chars takes no plus sign, so one is dropped first: "+42" gives 42, "4x" gives no number
    // because parsing stops short of the end, and "+" alone gives no number.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string Tag(std::string_view name, std::string_view suffix) {
    return std::string(name) + std::string(suffix);
}

bool IsPlainFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Entries keep their registration order, which SaveToText writes in; Value and SetValue stop at
// the first entry with the key, and SetValue on an unregistered key changes nothing.
void PropertyStore::Register(std::string key, int designed_value) {
    entries_.push_back({std::move(key), designed_value});
}

std::optional<int> PropertyStore::Value(std::string_view key) const {
    for (const Entry& e : entries_)
        if (e.key == key) return e.value;
    return std::nullopt;
}

void PropertyStore::SetValue(std::string_view key, int value) {
    for (Entry& e : entries_)
        if (e.key == key) {
            e.value = value;
            return;
        }
}

std::string PropertyStore::SaveToText() const {
    std::string text;
    for (const Entry& e : entries_)
        text += WrapSection(Tag(e.key, kPropertyTagSuffix), std::to_string(e.value)) + "\r\n";
    return text;
}

void PropertyStore::LoadFromText(std::string_view text) {
    for (Entry& e : entries_) {
        // A key that occurs without a well-formed section still counts: its control is set
        // from the empty text, which makes 0.
        if (MbPos(e.key, text) == 0) continue;
        e.value = ParseDecimal(ExtractSection(text, Tag(e.key, kPropertyTagSuffix))).value_or(0);
    }
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {}

bool SettingsFile::Load() {
    struct stat st {};
    // A missing file returns false and leaves every part as it was.
    if (::stat(path_.c_str(), &st) != 0) return false;
    // An unreadable file gives the load error text, which has no marker: every part empty.
    const std::string loaded = LoadTextFile(path_);
    // The first cut takes the name-value part and the second takes the multi-line part from what
    // remains; properties are read from a fresh copy of the whole text, up to the components
    // marker.
    std::string rest = loaded;
    key_values_.SetText(CutBefore(rest, kKeyValuesEndMarker));
    multi_line_ = CutBefore(rest, kMultiLineEndMarker);
    std::string whole = loaded;
    properties_.LoadFromText(CutBefore(whole, kComponentsEndMarker));
    return true;
}

std::string SettingsFile::FileText() const {
    // Line breaks are trimmed from each part, so none ends in line breaks just before its marker.
    std::string text = TrimLineBreaks(key_values_.GetText());
    text += kKeyValuesEndMarker;
    text += TrimLineBreaks(multi_line_);
    text += kMultiLineEndMarker;
    text += TrimLineBreaks(properties_.SaveToText());
    text += kComponentsEndMarker;
    return text;
}

bool SettingsFile::Save(std::string* error) const {
    return SaveTextFile(path_, FileText(), error);
}

void SettingsFile::WriteString(std::string_view name, std::string_view value) {
    // The name is removed from the name-value part first because ReadString prefers that part;
    // otherwise a value that now holds CR LF would still be read in its old single-line form.
    if (const int i = key_values_.IndexOfName(name); i >= 0) key_values_.Delete(i);
    if (MbPos("\r\n", value) > 0) {
        const std::string tag = Tag(name, kMultiLineTagSuffix);
        ExtractBetween(multi_line_, "<!--" + tag + "-->", "<!--/" + tag + "-->");
        multi_line_ += WrapSection(tag, value);
    } else {
        key_values_.SetValue(name, value);
    }
}

std::string SettingsFile::ReadString(std::string_view name) const {
    // A name found in the name-value part is read from there even when a multi-line section with
    // the same name exists.
    if (key_values_.IndexOfName(name) >= 0) return key_values_.GetValue(name);
    return ExtractSection(multi_line_, Tag(name, kMultiLineTagSuffix));
}

void SettingsFile::SaveFormPosition(std::string_view window_name, const WindowBounds& b) {
    WriteString(std::string(window_name) + ".Pos", std::to_string(b.left) + "\t" + std::to_string(b.top) +
                                                       "\t" + std::to_string(b.width) + "\t" +
                                                       std::to_string(b.height));
}

std::optional<WindowBounds> SettingsFile::RestoreFormPosition(std::string_view window_name,
                                                              const WindowBounds& current,
                                                              bool keep_size) const {
    // A saved value looks like "10\t20\t640\t480"; a missing or non-numeric field falls back to
    // the same field of current.
    std::string value = ReadString(std::string(window_name) + ".Pos");
    if (value.empty()) return std::nullopt;
    WindowBounds b;
    b.left = ParseDecimal(CutToken(value, "\t")).value_or(current.left);
    b.top = ParseDecimal(CutToken(value, "\t")).value_or(current.top);
    b.width = ParseDecimal(CutToken(value, "\t")).value_or(current.width);
    b.height = ParseDecimal(CutToken(value, "\t")).value_or(current.height);
    // With keep_size only the position is restored, and the window keeps its present width and
    // height.
    if (keep_size) {
        b.width = current.width;
        b.height = current.height;
    }
    return b;
}

std::string CatalogueFileNameFor(const SettingsFile& settings, const std::string& data_folder) {
    // A name that is empty, holds a slash, a backslash at a character start, "..", or a NUL byte,
    // or is not an existing plain file in the data folder, gives the default file name.
    const std::string name = TrimWide(settings.ReadString(kCatalogueFileNameSetting));
    // A backslash is looked for at character starts only: it is also the trail byte of
    // many Japanese characters ("ソ" is 0x83 0x5C).
    const bool inside_folder = !name.empty() && name.find('/') == std::string::npos &&
                               FindAtCharStart(name, "\\") == std::string::npos &&
                               name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
    // The settings file as the catalogue would have the two overwrite each other at close.
    if (inside_folder && !IsProgramFileName(name) && IsPlainFile(data_folder + name)) return name;
    return kDefaultCatalogueFileName;
}

}  // namespace zq
