#pragma once

// The title and the feed link of a page, found without a parser. Pages are given as
// decoded into CP932, in their own letter case: tags are matched in any case, and the
// values come back as written.

#include <string>
#include <string_view>

namespace zq {

// The text of the first title element (any case, attributes allowed) up to the next
// tag, as a reader sees it: CDATA taken as written, entities and character references
// decoded, spaces and ideographic spaces trimmed at both ends (line breaks are kept).
// Empty when there is none.
std::string FindTitle(std::string_view page_text);

// The absolute address of the feed a reader would pick: the first link element of the
// head (the text before "<body", or the whole page without one) whose rel names
// "alternate" and whose type is RSS, Atom or RDF, its href resolved against the page's
// <base href> and page_url (it stays relative when page_url is not absolute).
// Commented-out links do not count. Empty when there is none.
std::string FindFeedLink(std::string_view page_text, std::string_view page_url);

// The name of the document's root element as written (past the XML declaration,
// processing instructions, comments and the doctype); empty when there is none.
std::string_view RootElementName(std::string_view text);

// Whether a document is a feed: its root element is RSS 2.0's <rss>, Atom's <feed> or
// RSS 1.0's <rdf:RDF> (any prefix). An HTML page, an error page or plain text is not.
bool IsFeedDocument(std::string_view text);

}  // namespace zq
