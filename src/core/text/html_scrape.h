#pragma once

// Pieces of HTML found without a parser, by the plain substring searches the pages
// we read have always been judged by.

#include <string>
#include <string_view>

namespace zq {

// The text between the first tag named title (any case, attributes allowed) and the
// next "<", with spaces and ideographic spaces trimmed; empty when there is none.
std::string FindTitle(std::string_view text);

// The href value of the first tag before "<body" that names rel="alternate"; callers
// lower-case the page first. Empty when there is none.
std::string FindFeedLink(std::string_view text);

}  // namespace zq
