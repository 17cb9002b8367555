#include "catalogue/site_registration.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "core/text/html_scrape.h"
#include "core/text/jcode.h"
#include "core/text/light_strings.h"
#include "core/text/markup.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "core/text/url.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {

std::string CleanSiteUrl(std::string_view typed_url) {
    return StripRootSlash(TrimWide(typed_url));
}

namespace {

// The address the feed gives as its site's home: RSS's channel <link>, Atom's feed-level
// <link> (rel "alternate" or none); empty when it names none before its first item.
std::string FeedHomeLink(std::string_view feed) {
    for (auto tag = NextTag(feed, 0); tag; tag = NextTag(feed, tag->end)) {
        const std::string_view name = tag->name.substr(tag->name.find(':') + 1);
        if (EqualsNoCase(name, "item") || EqualsNoCase(name, "entry")) break;
        if (!EqualsNoCase(name, "link") || tag->name.find(':') != std::string_view::npos) continue;
        if (const auto href = TagAttribute(tag->attributes, "href")) {
            const auto rel = TagAttribute(tag->attributes, "rel");
            if (!rel || EqualsNoCase(*rel, "alternate")) return TrimWide(DecodeMarkupText(*href));
            continue;
        }
        const size_t close = feed.find("</", tag->end);
        if (close == std::string_view::npos) break;
        return TrimWide(DecodeMarkupText(feed.substr(tag->end, close - tag->end)));
    }
    return {};
}

// Where the site answers without a redirect, when it is another form of the address
// examined: the page was served from it, or the feed names it as its home.
std::string AnsweringForm(std::string_view examined, std::string_view candidate) {
    const std::string form = StripRootSlash(candidate);
    if (form.empty() || form == examined || !SameSite(form, examined)) return {};
    return form;
}

std::string PageFailure(const std::string& reason) {
    return Sjis("ページを読み込めませんでした: ") + reason;
}

std::string FeedFailure(const std::string& reason) {
    return Sjis("フィードを読み込めませんでした: ") + reason;
}

// The address relative links of the page stand against: where it was finally served from
// after redirects, else the URL as typed (trimmed, its final "/" kept: "http://host/rel/"
// and "http://host/rel" are different bases).
std::string PageBase(const WebDocument& page, std::string_view fetched_url, std::string_view typed_url) {
    if (!page.final_url.empty() && page.final_url != fetched_url) return page.final_url;
    return TrimWide(typed_url);
}

}  // namespace

SitePageCheck CheckSitePage(std::string_view typed_url, const StopTest& stop,
                            const std::function<void()>& feed_started) {
    SitePageCheck check;
    check.page_url = CleanSiteUrl(typed_url);
    if (check.page_url.empty()) return check;
    const auto stopped = [&stop] { return stop && stop(); };
    // A stop ends the check, while a document arrives or while it is decoded.
    const auto stopped_check = [&check] {
        check.failure = Sjis("中止しました");
        return check;
    };
    // The check runs on worker threads, where an escaping exception would end the program.
    try {
        WebDocument page = FetchWebDocument(check.page_url, stop);
        check.page_fetched = page.fetched;
        if (stopped()) return stopped_check();
        if (!page.fetched) {
            check.failure = PageFailure(page.failure);
            return check;
        }
        const std::string base = PageBase(page, check.page_url, typed_url);
        check.answering_url = AnsweringForm(check.page_url, page.final_url);
        bool decoding_stopped = false;
        const std::string page_text =
            DecodeWebText(ToCrLfLines(std::move(page.body)), true, stopped, &decoding_stopped);
        if (decoding_stopped) return stopped_check();
        // Searched in its own case: lower-casing the page would also lower-case the feed
        // address, which servers may read case-sensitively.
        check.feed_url = FindFeedLink(page_text, base);
        if (check.feed_url.empty()) {
            check.failure = Sjis("ページにフィードへのリンクがありません");
            return check;
        }
        if (feed_started) feed_started();
        WebDocument feed = FetchWebDocument(check.feed_url, stop);
        if (stopped()) return stopped_check();
        if (!feed.fetched) {
            check.failure = FeedFailure(feed.failure);
            return check;
        }
        const bool had_body = !feed.body.empty();
        std::string text =
            DecodeWebText(ToCrLfLines(std::move(feed.body)), false, stopped, &decoding_stopped);
        if (decoding_stopped) return stopped_check();
        if (text.empty() && had_body) {
            check.failure = FeedFailure(Sjis("文字コードを変換できませんでした"));
            return check;
        }
        if (!IsFeedDocument(text)) {
            check.failure = FeedFailure(Sjis("RSSでもAtomでもありません"));
            return check;
        }
        check.title = StorableFeedTitle(FindTitle(text), &check.title_note);
        if (check.title.empty()) {
            check.failure = Sjis("フィードにタイトルがありません");
            return check;
        }
        // The feed's word is taken only for the folder's slash the user left out: WordPress
        // names a folder without it although the folder answers only with it.
        const std::string home_link = FeedHomeLink(text);
        const std::string home = home_link.empty()
                                     ? std::string()
                                     : AnsweringForm(check.page_url, ResolveUrl(check.feed_url, home_link));
        if (check.answering_url.empty() && !home.empty() && home.back() == '/' &&
            check.page_url.back() != '/')
            check.answering_url = home;
        check.feed_text = std::move(text);
        check.feed_headers = std::move(feed.raw_headers);
    } catch (const std::exception& error) {
        check.error = error.what();
        check.failure = check.error;
    }
    return check;
}

namespace {

// A control character of CP932 text: C0 and DEL. Bytes 0x80-0x9F are lead bytes there,
// not C1 controls (which CP932 cannot hold at all).
bool IsControlByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && IsControlCharacter(b);
}

// "U+0007" for a control character of CP932 text (all of them are single bytes below 0x80).
std::string ControlName(char c) {
    char name[8];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

std::string StorableFeedTitle(std::string_view title, std::string* note) {
    std::string kept;
    std::string removed;
    kept.reserve(title.size());
    // Control characters are ASCII bytes, never the second byte of a CP932 character.
    for (size_t i = 0; i < title.size(); ++i) {
        const char c = title[i];
        if (IsLeadByte(c) && i + 1 < title.size()) {
            kept.append(title.substr(i, 2));
            ++i;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            if (kept.empty() || kept.back() != ' ') kept += ' ';
        } else if (IsControlByte(c)) {
            const std::string name = ControlName(c);
            if (removed.find(name) == std::string::npos) removed += (removed.empty() ? "" : " ") + name;
        } else {
            kept += c;
        }
    }
    if (note) note->clear();
    if (note && !removed.empty())
        *note = Sjis("タイトルの制御文字は保存できないため取り除きました: ") + removed;
    return TrimWide(kept);
}

std::string UnstorableFieldsMessage(const SiteFormFields& fields) {
    const std::pair<const std::string*, const char*> named[] = {
        {&fields.url, "サイトURL"},
        {&fields.title, "サイトタイトル"},
        {&fields.feed_url, "RSSURL"},
        {&fields.category, "カテゴリ"},
    };
    for (const auto& [text, name] : named) {
        size_t i = 0;
        while (i < text->size() && !IsControlByte((*text)[i])) i += IsLeadByte((*text)[i]) ? 2 : 1;
        if (i < text->size())
            return Sjis(name) + Sjis("には制御文字 (") + ControlName((*text)[i]) + Sjis(") を保存できません");
    }
    return {};
}

std::optional<SiteRecord> CollectSiteRecord(const SiteFormFields& fields, std::string_view stamp) {
    SiteRecord record;
    record.Title = TrimWide(fields.title);
    if (record.Title.empty()) return std::nullopt;
    // Cleaned the same way as for the check, so that a URL typed with a slash and then
    // spaces is stored as it was examined.
    record.Url = CleanSiteUrl(fields.url);
    record.Registered = stamp;
    record.Category = fields.category;
    record.RssUrl = TrimWide(fields.feed_url);
    if (fields.skip_head) record.HeadCheck = "Skip";
    return record;
}

bool TakeCheckedFeedDates(SiteRecord& record, const SitePageCheck& check) {
    if (!check.feed_dated || record.RssUrl.empty() || record.RssUrl != check.feed_url) return false;
    record.LastUpdate = check.feed_last_update;
    record.HeadDate = record.HeadCheck.empty() ? check.feed_last_modified : std::string();
    return true;
}

int StoreSiteRecord(LightStrings& all_sites, SiteRecord record) {
    const int index = IndexOfSite(all_sites, record.Url);
    if (index < 0) return all_sites.Add(FormatSiteLine(record));
    record.Registered = ParseSiteLine(all_sites.GetView(index)).Registered;
    all_sites.Put(index, FormatSiteLine(record));
    return index;
}

}  // namespace zq
