// The keyed list's text and comma text on any bytes: what the list gives back as its
// text (or comma text) reads again into the same items.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/light_strings.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

std::vector<std::string> Items(const zq::LightStrings& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    zq::LightStrings lines("=");
    lines.SetText(input);
    const std::string text = lines.GetText();
    zq::LightStrings reread("=");
    reread.SetText(text);
    Check(reread.GetText() == text, "the text of a list reads back to the same text");

    zq::LightStrings commas("\t");
    commas.SetCommaText(input);
    const std::vector<std::string> items = Items(commas);
    zq::LightStrings comma_reread("\t");
    comma_reread.SetCommaText(commas.GetCommaText());
    // Quotes are not doubled and CR and NUL end a field, and a last empty item leaves only
    // a trailing comma, so items with those do not come back by design; all others do.
    bool plain = items.empty() || !items.back().empty();
    for (const std::string& item : items)
        plain = plain && item.find_first_of(std::string("\"\r\0", 3)) == std::string::npos;
    if (plain) Check(Items(comma_reread) == items, "the comma text of a list reads back to the same items");

    // Look-ups by name and value on what was read.
    if (lines.Count() > 0) {
        const std::string first = lines.Get(0);
        const std::string name = first.substr(0, first.find('='));
        lines.GetValue(name);
        lines.IndexOfName(name);
        lines.IndexOf(first);
        lines.SetValue(name, "v");
    }
    return 0;
}
