// list [--category NAME]: the catalogued sites, as the site list shows them.
#include "catalogue/site_record.h"
#include "cli/catalogue_access.h"
#include "cli/commands.h"
#include "core/text/light_strings.h"
#include "platform/code_page.h"

namespace zq::cli {
namespace {

bool IsCategory(const CategoryTree& tree, const std::string& name) {
    if (name == AllSitesCategory() || name == UncategorisedCategory()) return true;
    for (const CategoryNode& node : tree.Nodes())
        if (node.text == name) return true;
    return false;
}

}  // namespace

int RunList(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    if (!args.operands.empty()) {
        out.Error("list takes no operand");
        return kExitUsage;
    }
    const auto category_option = args.Option("category");
    if (category_option && !IsValidUtf8(*category_option)) {
        out.Error("the category must be UTF-8 text");
        return kExitUsage;
    }
    const std::string category = category_option ? Utf8ToCp932(*category_option) : AllSitesCategory();
    Catalogue catalogue;
    bool tree_ok = true;
    LoadCatalogueOrEmpty(ReadDataFiles(context.data_folder).catalogue_path, catalogue, tree_ok);
    if (!IsCategory(catalogue.tree, category)) {
        out.Error("no category \"" + *category_option + "\"");
        return kExitUsage;
    }
    LightStrings shown("\t");
    FillCategorySites(catalogue.all_sites, shown, category);
    if (!out.json()) {
        for (int i = 0; i < shown.Count(); ++i) out.Line(shown.GetView(i));
        return kExitOk;
    }
    std::string json = "{\"category\":" + JsonText(category) + ",\"sites\":[";
    for (int i = 0; i < shown.Count(); ++i)
        json += (i ? "," : "") + SiteJson(ParseSiteLine(shown.GetView(i)));
    out.Raw(json + "]}\n");
    return kExitOk;
}

}  // namespace zq::cli
