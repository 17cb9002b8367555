// add URL: the registration dialog's site check and registration, without the dialog.
#include <cstdint>
#include <ctime>
#include <memory>

#include "catalogue/site_record.h"
#include "catalogue/site_registration.h"
#include "cli/catalogue_access.h"
#include "cli/check_host.h"
#include "cli/commands.h"
#include "cli/interruption.h"
#include "cli/state_access.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"
#include "state/state_store.h"
#include "update_check/dates.h"
#include "update_check/site_probe.h"
#include "update_check/update_checker.h"

namespace zq::cli {
namespace {

int UsageError(const Output& out, const std::string& message) {
    out.Error(message);
    return kExitUsage;
}

bool IsUserCategory(const CategoryTree& tree, const std::string& name) {
    for (const CategoryNode& node : tree.Nodes())
        if (node.text == name && name != AllSitesCategory() && name != UncategorisedCategory()) return true;
    return false;
}

}  // namespace

int RunAdd(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    if (args.operands.size() != 1) return UsageError(out, "add needs one site URL");
    if (args.Flag("skip-head") && args.Flag("head"))
        return UsageError(out, "give --skip-head or --head, not both");
    const auto title_option = args.Option("title");
    const auto category_option = args.Option("category");
    if (!IsValidUtf8(args.operands[0]) || (title_option && !IsValidUtf8(*title_option)) ||
        (category_option && !IsValidUtf8(*category_option)))
        return UsageError(out, "the URL, the title and the category must be UTF-8 text");

    SiteFormFields fields;
    fields.url = Utf8ToStoredCp932(args.operands[0]);
    if (CleanSiteUrl(fields.url).empty()) return UsageError(out, "the site URL is empty");
    // The dialog ticks "HEADチェックスキップ" for every new site.
    fields.skip_head = !args.Flag("head");

    CatchInterruptions();
    const DataFiles files = ReadDataFiles(context.data_folder);
    Catalogue catalogue;
    bool tree_ok = true;
    LoadCatalogueOrEmpty(files.catalogue_path, catalogue, tree_ok);
    if (!tree_ok)
        // Written back, the catalogue would lose the categories that could not be read.
        return UsageError(out, "the catalogue's category tree cannot be read; nothing was added");
    if (category_option) {
        const std::string category = Utf8ToStoredCp932(*category_option);
        // The uncategorised pseudo-category stands for no category, as in the dialog.
        if (category != UncategorisedCategory()) {
            if (!IsUserCategory(catalogue.tree, category))
                return UsageError(out, "no category \"" + *category_option + "\"");
            fields.category = category;
        }
    }

    // Opened before anything is fetched: a database that must be left alone stops the
    // command before it does anything.
    int refusal = kExitOk;
    const std::unique_ptr<state::StateStore> store = OpenStateForWriting(context, refusal);
    if (!store) return refusal;

    // The site check: the page's feed link, and the feed's title.
    const StopTest stop = [] { return CaughtSignal() != 0; };
    out.StatusLine(Sjis("サイトデータを読み込んでいます"));
    SitePageCheck check =
        CheckSitePage(fields.url, stop, [&out] { out.StatusLine(Sjis("RSSデータを読み込んでいます")); });
    out.StatusLine("");
    if (const int signal_number = CaughtSignal()) return 128 + signal_number;
    if (!check.error.empty()) return UsageError(out, StoredCp932ToUtf8(check.error));
    fields.feed_url = check.feed_url;
    // The site is registered where it answers without a redirect.
    if (!check.answering_url.empty()) fields.url = check.answering_url;
    fields.title = title_option ? Utf8ToStoredCp932(*title_option) : check.title;
    // A site whose page or feed could not be read is stored only with a title given by
    // hand; without one the reason is all there is to say.
    if (TrimWide(fields.title).empty()) return UsageError(out, StoredCp932ToUtf8(check.failure));
    if (!check.failure.empty()) out.Error("warning: " + StoredCp932ToUtf8(check.failure));
    if (!title_option && !check.title_note.empty())
        out.Error("warning: " + StoredCp932ToUtf8(check.title_note));
    if (const std::string problem = UnstorableFieldsMessage(fields); !problem.empty())
        return UsageError(out, StoredCp932ToUtf8(problem));

    std::optional<SiteRecord> record = CollectSiteRecord(fields, FormatStamp(CurrentDateTime()));
    if (!record) return UsageError(out, "the site has no title");
    // The feed read for the title gives the dates: nothing is fetched twice.
    const double now = CurrentDateTime();
    const auto now_unix = static_cast<std::int64_t>(std::time(nullptr));
    DateCheckedFeed(check, now, CurrentYear());
    const bool dated = TakeCheckedFeedDates(*record, check);
    // Judged before the registration, which empties the site's last ping.
    const int known_at = IndexOfSite(catalogue.all_sites, record->Url);
    const bool never_pinged =
        known_at < 0 || ParseSiteLine(catalogue.all_sites.GetView(known_at)).LastPing.empty();
    const int index = StoreSiteRecord(catalogue.all_sites, *record);

    // The feed's entries are remembered as a check remembers them: registering a site
    // again makes nothing of it new, and the next check finds a new post by its id.
    if (dated) RememberCheckedFeedEntries(*store, *record, check, never_pinged, now_unix, now);

    if (!dated) {
        // Probed at once, as the window does after a registration.
        out.StatusLine(Sjis("サイト更新情報を取得しています"));
        CheckHost host(catalogue.all_sites, out);
        ProbeEnv env;
        env.now = now;
        env.stop = stop;
        CheckOneSite(host, record->Url, env, store.get(), now_unix);
        out.StatusLine("");
    }

    // The window does not look at the save's result; a script must know.
    int status = kExitOk;
    std::string error;
    if (!SaveCatalogue(files.catalogue_path, catalogue, &error)) {
        out.Error("the catalogue was not written: " + error);
        status = kExitUsage;
    }
    const std::string_view line = catalogue.all_sites.GetView(index);
    if (out.json())
        out.Raw("{\"site\":" + SiteJson(ParseSiteLine(line)) + "}\n");
    else
        out.Line(line);
    if (const int signal_number = CaughtSignal()) return 128 + signal_number;
    return status;
}

}  // namespace zq::cli
