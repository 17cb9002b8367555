#include "core/text/html_scrape.h"

#include "core/text/mb_string.h"

namespace zq {
namespace {

std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return text;
}

}  // namespace

std::string FindTitle(std::string_view page) {
    std::string text(page);
    while (!text.empty()) {
        CutToken(text, "<");
        std::string tag = TrimWide(CutToken(text, ">"));
        const std::string name = LowerAscii(TrimWide(CutToken(tag, " ")));
        if (name == "title") return TrimWide(CutToken(text, "<"));
    }
    return {};
}

std::string FindFeedLink(std::string_view page) {
    std::string text(page);
    // Only the head counts; without a body start there is no head to search.
    std::string head = CutBefore(text, "<body");
    while (!head.empty()) {
        CutBefore(head, "<link ");
        std::string tag = CutToken(head, ">");
        if (MbPos("href=", tag) == 0 || MbPos("rel=\"alternate\"", tag) == 0) continue;
        CutBefore(tag, "href=");
        std::string value = CutToken(tag, "\"");
        // A quoted value: the first cut took the empty text before the opening quote.
        if (value.empty()) value = CutToken(tag, "\"");
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace zq
