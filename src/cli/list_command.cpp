// list [--category NAME] [--urls]: the catalogued sites, as the site list shows them, or
// their URLs alone; list --categories: the category names. The bare forms serve the
// shell's completion and other scripts: one name per line, nothing else.
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/category_tree.h"
#include "catalogue/site_record.h"
#include "cli/catalogue_access.h"
#include "cli/commands.h"
#include "core/text/light_strings.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq::cli {
namespace {

// Accepts the two system categories even when the tree lacks them, and the text of any node, so a
// name found anywhere in the tree counts.
bool IsCategory(const CategoryTree& tree, const std::string& name) {
    if (name == AllSitesCategory() || name == UncategorisedCategory()) return true;
    for (const CategoryNode& node : tree.Nodes())
        if (node.text == name) return true;
    return false;
}

// Every category a site list can show, in the tree's order; the two system categories
// are there even when the tree lacks them.
std::vector<std::string> CategoryNames(const CategoryTree& tree) {
    // Tree names come first; a system category the tree already holds is not repeated.
    std::vector<std::string> names;
    for (const CategoryNode& node : tree.Nodes()) names.push_back(node.text);
    for (const std::string& system : {AllSitesCategory(), UncategorisedCategory()})
        if (std::find(names.begin(), names.end(), system) == names.end()) names.push_back(system);
    return names;
}

// Builds a JSON array of CP932 texts, each converted to UTF-8; an empty list gives "[]".
std::string JsonTextArray(const std::vector<std::string>& cp932_texts) {
    std::string json = "[";
    for (size_t i = 0; i < cp932_texts.size(); ++i) json += (i ? "," : "") + JsonText(cp932_texts[i]);
    return json + "]";
}

int ListCategories(const Output& out, const Catalogue& catalogue) {
    const std::vector<std::string> names = CategoryNames(catalogue.tree);
    if (out.json()) {
        out.Raw("{\"categories\":" + JsonTextArray(names) + "}\n");
    } else {
        for (const std::string& name : names) out.Line(name);
    }
    return kExitOk;
}

}  // namespace

int RunList(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    if (!args.operands.empty()) {
        out.Error("list takes no operand");
        return kExitUsage;
    }
    const bool urls_only = args.Flag("urls");
    // --categories lists names only, so a filter given beside it is refused rather than ignored.
    if (args.Flag("categories") && (urls_only || args.Option("category"))) {
        out.Error("--categories takes neither --urls nor --category");
        return kExitUsage;
    }
    const auto category_option = args.Option("category");
    // Checked before conversion, so Utf8ToStoredCp932 is only given valid UTF-8 here.
    if (category_option && !IsValidUtf8(*category_option)) {
        out.Error("the category must be UTF-8 text");
        return kExitUsage;
    }
    // Without --category, every site is shown through the all-sites system category.
    const std::string category = category_option ? Utf8ToStoredCp932(*category_option) : AllSitesCategory();
    Catalogue catalogue;
    bool tree_ok = true;
    LoadCatalogueOrEmpty(ReadDataFiles(context.data_folder).catalogue_path, catalogue, tree_ok);
    // --categories is answered only after loading, because the names come from the catalogue's
    // tree.
    if (args.Flag("categories")) return ListCategories(out, catalogue);
    if (!IsCategory(catalogue.tree, category)) {
        // category_option is set here: without it the category is the all-sites one, which
        // IsCategory always accepts.
        out.Error("no category \"" + *category_option + "\"");
        return kExitUsage;
    }
    // FillCategorySites fills shown with the lines of the category's sites; ParseSiteLine splits
    // each line into its fields.
    LightStrings shown("\t");
    FillCategorySites(catalogue.all_sites, shown, category);
    if (urls_only) {
        std::vector<std::string> urls;
        for (int i = 0; i < shown.Count(); ++i) urls.push_back(ParseSiteLine(shown.GetView(i)).Url);
        if (out.json()) {
            out.Raw("{\"category\":" + JsonText(category) + ",\"urls\":" + JsonTextArray(urls) + "}\n");
        } else {
            for (const std::string& url : urls) out.Line(url);
        }
        return kExitOk;
    }
    if (!out.json()) {
        // Plain output prints each line as the catalogue holds it, TABs included.
        for (int i = 0; i < shown.Count(); ++i) out.Line(shown.GetView(i));
        return kExitOk;
    }
    // The JSON names the category in UTF-8, or the all-sites name when none was given.
    std::string json = "{\"category\":" + JsonText(category) + ",\"sites\":[";
    for (int i = 0; i < shown.Count(); ++i)
        json += (i ? "," : "") + SiteJson(ParseSiteLine(shown.GetView(i)));
    out.Raw(json + "]}\n");
    return kExitOk;
}

}  // namespace zq::cli
