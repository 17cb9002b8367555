// indexnow URL [--key KEY] [--key-location URL] [--endpoint URL]: sets up IndexNow for a
// site. Stores the key (a new one when none is given or stored), says which file to put
// on the site, then fetches that file and says whether it holds the key.
#include "announce/address_safety.h"
#include "announce/indexnow.h"
#include "catalogue/site_record.h"
#include "cli/catalogue_access.h"
#include "cli/commands.h"
#include "cli/state_access.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"
#include "state/announce_store.h"
#include "state/state_store.h"

namespace zq::cli {
namespace {

// Prints the message on standard error (and as JSON when asked) and gives the usage exit status,
// so each check can return in one line.
int UsageError(const Output& out, const std::string& message) {
    out.Error(message);
    return kExitUsage;
}

}  // namespace

int RunIndexNow(CommandContext& context, const Args& args) {
    const Output& out = context.out;
    if (args.operands.size() != 1) return UsageError(out, "indexnow takes one site URL");
    // The loop checks the operand once for each option name, together with that option's value, or
    // the empty text when the option is absent.
    for (const char* name : {"key", "key-location", "endpoint"}) {
        if (!IsValidUtf8(args.operands.front()) || !IsValidUtf8(args.Option(name).value_or("")))
            return UsageError(out, "the arguments are not UTF-8 text");
    }
    // Converted to the stored CP932 form and trimmed, so that it compares with the catalogue's
    // texts.
    const std::string typed = TrimWide(Utf8ToStoredCp932(args.operands.front()));
    UrlParts site;
    if (!SplitUrl(typed, site)) return UsageError(out, "not an http or https URL: " + args.operands.front());
    // A key stored for a site the catalogue does not hold would never be used: the checks
    // and sends only know catalogued sites.
    Catalogue catalogue;
    bool tree_ok = true;
    LoadCatalogueOrEmpty(ReadDataFiles(context.data_folder).catalogue_path, catalogue, tree_ok);
    const int index = IndexOfSite(catalogue.all_sites, typed);
    if (index < 0)
        return UsageError(out, "no catalogued site has the URL " + args.operands.front() +
                                   ": add it first (tavimora-cli add " + args.operands.front() + ")");
    // The channels are keyed by the URL as the catalogue's record holds it, not by the text as it
    // was typed.
    const std::string site_url = ParseSiteLine(catalogue.all_sites.GetView(index)).Url;

    std::string key, key_location, endpoint;
    if (const auto given = args.Option("key")) {
        // The key is not converted to CP932: a valid key is ASCII, which reads the same in both.
        key = TrimWide(*given);
        if (!IsValidIndexNowKey(key))
            return UsageError(out, "an IndexNow key is 8 to 128 characters of A-Z, a-z, 0-9 and \"-\"");
    }
    if (const auto given = args.Option("key-location")) {
        key_location = TrimWide(Utf8ToStoredCp932(*given));
        UrlParts location;
        if (!SplitUrl(key_location, location))
            return UsageError(out, "not an http or https URL: " + key_location);
        // The search engines only take a key file on the site's own host.
        if (location.host != site.host)
            return UsageError(out, "the key file must be on the site's host (" + site.host + ")");
    }
    if (const auto given = args.Option("endpoint")) {
        endpoint = TrimWide(Utf8ToStoredCp932(*given));
        UrlParts parts;
        if (!SplitUrl(endpoint, parts)) return UsageError(out, "not an http or https URL: " + endpoint);
    }

    // OpenStateForWriting sets refusal to the exit status to return when the state cannot be
    // opened.
    int refusal = kExitOk;
    const auto store = OpenStateForWriting(context, refusal);
    if (!store) return refusal;
    // A site with no stored channels starts from the defaults.
    state::SiteChannels channels = state::LoadSiteChannels(*store, site_url).value_or(state::SiteChannels{});
    // Order of choice: the key given, else the one stored, else a new one; a stored key that fails
    // the check is replaced too.
    if (key.empty()) key = channels.indexnow_key;
    if (!IsValidIndexNowKey(key)) key = GenerateIndexNowKey();
    channels.indexnow_on = true;
    channels.indexnow_key = key;
    // Location and endpoint change only when their options were given, so a rerun with the URL
    // alone keeps the earlier settings.
    if (args.Option("key-location")) channels.indexnow_key_location = key_location;
    if (args.Option("endpoint")) channels.indexnow_endpoint = endpoint;
    if (!state::SaveSiteChannels(*store, site_url, channels)) {
        out.Error("the key could not be stored in " + store->path());
        return kExitUsage;
    }

    // The key is saved before the key file is fetched, so it stays stored even when the file does
    // not hold it yet.
    const IndexNowSettings settings{key, channels.indexnow_key_location, channels.indexnow_endpoint};
    const std::string file_url = IndexNowKeyFileUrl(site_url, settings);
    const KeyFileCheck check = CheckIndexNowKeyFile(file_url, key);
    if (out.json()) {
        out.Raw("{\"site\":" + JsonText(site_url) + ",\"key\":" + JsonText(key) + ",\"keyFile\":" +
                JsonText(file_url) + ",\"endpoint\":" + JsonText(IndexNowEndpoint(settings)) +
                ",\"holdsKey\":" + (check.holds_key ? "true" : "false") +
                ",\"reason\":" + JsonText(check.reason) + "}\n");
    } else {
        out.Line(Sjis("キー: ") + key);
        out.Line(Sjis("鍵ファイル: ") + file_url);
        out.Line(Sjis("鍵ファイルの中身 (この1行だけ): ") + key);
        out.Line(Sjis("送信先: ") + IndexNowEndpoint(settings));
        out.Line(check.holds_key ? Sjis("鍵ファイルにキーがあります。")
                                 : Sjis("鍵ファイルを確かめられません: ") + check.reason);
    }
    // Exit 1 tells a script the key file is not in place yet.
    return check.holds_key ? kExitOk : kExitFailed;
}

}  // namespace zq::cli
