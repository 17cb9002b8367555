#pragma once

// Reading tags, attributes and character data of HTML and feeds without a parser. The
// text is CP932: the bytes these functions look for (< > & " ' = and spaces) are never
// the second byte of a double-byte character, so plain byte searches stay in step.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zq {

struct MarkupTag {
    std::string_view name;        // as written ("link", "LINK", "/title")
    std::string_view attributes;  // the rest of the tag's inside
    std::size_t begin = 0;        // where its "<" stands
    std::size_t end = 0;          // just after its ">" (the end of the text when unclosed)
};

// The first tag that starts at or after from, stepping over comments and CDATA
// sections; nullopt when there is none. Text between tags is not looked at; a ">"
// inside a quoted attribute value does not end a tag.
std::optional<MarkupTag> NextTag(std::string_view text, std::size_t from);

// The value of the attribute named lower_name (any case in the text) among a tag's
// attributes: double-quoted, single-quoted or unquoted; "" for an attribute without a
// value; nullopt when it is absent.
std::optional<std::string_view> TagAttribute(std::string_view attributes, std::string_view lower_name);

// ASCII letters compared in any case; lower is given in lower case.
bool EqualsNoCase(std::string_view text, std::string_view lower);
// Position of lower (given in lower case) in text at or after from, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view lower, std::size_t from = 0);

// Character data as a reader sees it, in CP932: CDATA sections give their content as
// written; &amp; &lt; &gt; &quot; &apos; &nbsp; (a plain space) and numeric references
// (&#39; &#12354; &#x3042;) are decoded. A character CP932 lacks is kept as its reference
// ("&#9825;"), and an "&" of the text that would be read back as one is escaped, as the
// program keeps its text (see Utf8ToStoredCp932); '?' stands for a character that cannot
// be kept. Anything else, unknown entities included, stays as it is.
std::string DecodeMarkupText(std::string_view text);

}  // namespace zq
