#pragma once

// The settings file, tavimora.ini in the data folder: named values and the values of a
// few window controls, shared by the window and the command line. It is three text parts,
// each closed by its marker: name=value lines, named multi-line texts in tagged sections,
// and the registered control values in tagged sections. The markers and the keys are a
// file format and stay as they are, byte for byte, whatever the controls are called now.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/light_strings.h"

namespace zq {

// The part markers; each begins and ends with a TAB.
inline constexpr std::string_view kKeyValuesEndMarker = "\t#_ZQDivKeyValues_#\t";
inline constexpr std::string_view kMultiLineEndMarker = "\t#_ZQDivMultiLine_#\t";
inline constexpr std::string_view kComponentsEndMarker = "\t#_ZQDivComponent_#\t";
// Tag suffixes of the multi-line values and of the control values. The TABs around them
// keep a name from matching the start of a longer one.
inline constexpr std::string_view kMultiLineTagSuffix = "\t_ZQTags_\t";
inline constexpr std::string_view kPropertyTagSuffix = "\t_Props_\t";

// The keys of the controls the window keeps, and the names of its two windows' positions.
inline constexpr const char* kCategoryTreeWidthKey = "ftBlogCategories.width";
inline constexpr const char* kListSendDrawCountKey = "seAutoPingSelCount.value";
inline constexpr const char* kSingleSendDrawCountKey = "seSelectedPingCount.value";
inline constexpr const char* kServerListHeightKey = "clbPingList.height";
inline constexpr const char* kMainWindowName = "Form1";
inline constexpr const char* kRegistrationDialogName = "Form2";
inline constexpr const char* kCatalogueFileNameSetting = "BlogDataFileName";

// A window's rectangle when it is neither minimised nor maximised.
struct WindowBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowBounds&) const = default;
};

// The registered control values: integers under keys "componentName.property", in
// registration order. The window registers each with its designed value, reads them back
// after Load and sets them from its controls before Save.
class PropertyStore final {
public:
    // Appends an entry; a key registered twice keeps its first entry for Value and SetValue.
    void Register(std::string key, int designed_value);
    // The entry's value; nullopt for a key never registered.
    std::optional<int> Value(std::string_view key) const;
    void SetValue(std::string_view key, int value);

    // One section per entry, each followed by CR LF.
    std::string SaveToText() const;
    // Sets every entry whose key occurs in text from its section; text that is not a
    // decimal integer (a missing or damaged section among it) gives 0. An entry whose key
    // does not occur keeps its value.
    void LoadFromText(std::string_view text);

private:
    struct Entry {
        std::string key;
        int value = 0;
    };
    std::vector<Entry> entries_;
};

class SettingsFile final {
public:
    // path: the settings file, usually data folder + kSettingsFileName.
    explicit SettingsFile(std::string path);

    const std::string& Path() const { return path_; }
    PropertyStore& Properties() { return properties_; }
    const PropertyStore& Properties() const { return properties_; }

    // Registers a control value; must precede Load.
    void RegisterProperty(std::string key, int designed_value) {
        properties_.Register(std::move(key), designed_value);
    }

    // False, with nothing changed, when there is no file. A file that cannot be read
    // loads as empty (and gives true), as does one without markers.
    bool Load();
    // Writes the whole file atomically; false when that fails, with the reason in error.
    bool Save(std::string* error = nullptr) const;
    // The whole file as Save writes it, before the final CR LF that the text writer adds.
    std::string FileText() const;

    // A value with CR LF goes to the multi-line part, any other one to name=value (with its
    // CR LF pairs dropped); either way an earlier name=value line of the name (any case) goes.
    void WriteString(std::string_view name, std::string_view value);
    // A name=value line's value (the name in any case), else the multi-line value of that
    // exact name without CR LF pairs at its ends, else empty.
    std::string ReadString(std::string_view name) const;

    // Stores bounds under window_name + ".Pos" as "left TAB top TAB width TAB height".
    void SaveFormPosition(std::string_view window_name, const WindowBounds& normal_bounds);
    // The stored bounds of window_name, each missing or malformed field taken from current;
    // with keep_size, width and height are current's whatever is stored. nullopt when
    // nothing is stored: the window keeps its bounds.
    std::optional<WindowBounds> RestoreFormPosition(std::string_view window_name, const WindowBounds& current,
                                                    bool keep_size) const;

private:
    std::string path_;
    LightStrings key_values_{"="};
    std::string multi_line_;
    PropertyStore properties_;
};

// The catalogue file to load from data_folder (ending in '/'): the stored
// "BlogDataFileName", trimmed, when it names an existing file in that folder itself;
// else "Blogs.dat". A name with a path separator or ".." would reach outside the
// folder, and the name of another of the program's files (tavimora.ini, the failure log,
// the lock) would mix two files into one: both count as no name.
std::string CatalogueFileNameFor(const SettingsFile& settings, const std::string& data_folder);

}  // namespace zq
