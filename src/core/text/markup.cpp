#include "core/text/markup.h"

#include <cstring>
#include <vector>

#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::size_t Find(std::string_view text, char c, std::size_t from) {
    if (from >= text.size()) return std::string_view::npos;
    const void* found = std::memchr(text.data() + from, c, text.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                 : std::string_view::npos;
}

// The end of a CDATA section whose content starts at from: "]]>" found character by
// character, since "]" may be the second byte of a CP932 character.
std::size_t CdataEnd(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size();) {
        if (text.compare(i, 3, "]]>") == 0) return i;
        i += IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
    }
    return std::string_view::npos;
}

// The ">" that closes the tag opened at open, or npos. A ">" inside a quoted attribute
// value (title="Blog > Feed") does not close it; a quote never closed counts for nothing.
std::size_t TagEnd(std::string_view text, std::size_t open) {
    bool value_next = false;  // just after "=", give or take spaces
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>') return i;
        if ((c == '"' || c == '\'') && value_next) {
            const std::size_t quote = Find(text, c, i + 1);
            if (quote == std::string_view::npos) return Find(text, '>', i + 1);
            i = quote;
            value_next = false;
        } else if (c == '=') {
            value_next = true;
        } else if (!IsSpace(c)) {
            value_next = false;
        }
    }
    return std::string_view::npos;
}

// Appends the character c; the position of a literal "&" goes to ampersands, to be
// escaped once the text that follows it is known.
void AppendCodePoint(std::string& out, unsigned long c, std::vector<std::size_t>& ampersands) {
    if (c == 0xA0) {
        out += ' ';  // CP932 has no no-break space; a reader sees a space
        return;
    }
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        out += '?';
        return;
    }
    if (c == '&') ampersands.push_back(out.size());
    AppendStoredCharacter(out, static_cast<char32_t>(c));
}

// Decodes the reference at text[i] == '&' into out; gives the length it took, 0 when it
// is no reference we know.
std::size_t DecodeReference(std::string_view text, std::size_t i, std::string& out,
                            std::vector<std::size_t>& ampersands) {
    const std::size_t semicolon = text.find(';', i + 1);
    // Entities are short; a lone "&" far from any ";" is just an ampersand.
    if (semicolon == std::string_view::npos || semicolon - i > 10) return 0;
    const std::string_view name = text.substr(i + 1, semicolon - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '},
    };
    for (const auto& [entity, c] : kNamed) {
        if (name == entity) {
            if (c == '&') ampersands.push_back(out.size());
            out += c;
            return semicolon - i + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') return 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return 0;
    unsigned long c = 0;
    for (const char d : digits) {
        int v;
        if (d >= '0' && d <= '9') {
            v = d - '0';
        } else if (hex && Lower(d) >= 'a' && Lower(d) <= 'f') {
            v = Lower(d) - 'a' + 10;
        } else {
            return 0;
        }
        c = c * (hex ? 16 : 10) + static_cast<unsigned long>(v);
        if (c > 0x10FFFF) c = 0x110000;  // kept out of range, never overflowing
    }
    AppendCodePoint(out, c, ampersands);
    return semicolon - i + 1;
}

}  // namespace

bool EqualsNoCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Lower(text[i]) != lower[i]) return false;
    }
    return true;
}

std::size_t FindNoCase(std::string_view text, std::string_view lower, std::size_t from) {
    if (lower.empty()) return from <= text.size() ? from : std::string_view::npos;
    auto matches = [&](std::size_t i) {
        return i + lower.size() <= text.size() && EqualsNoCase(text.substr(i, lower.size()), lower);
    };
    if (lower[0] >= 'a' && lower[0] <= 'z') {
        for (std::size_t i = from; i < text.size(); ++i) {
            if (Lower(text[i]) == lower[0] && matches(i)) return i;
        }
        return std::string_view::npos;
    }
    // Tags start with "<": memchr finds the candidates far faster than a byte loop.
    for (std::size_t i = Find(text, lower[0], from); i != std::string_view::npos;
         i = Find(text, lower[0], i + 1)) {
        if (matches(i)) return i;
    }
    return std::string_view::npos;
}

std::optional<MarkupTag> NextTag(std::string_view text, std::size_t from) {
    for (std::size_t open = Find(text, '<', from); open != std::string_view::npos;
         open = Find(text, '<', from)) {
        if (text.compare(open, 4, "<!--") == 0) {
            // A commented-out tag does not count; an unclosed comment runs to the end.
            const std::size_t close = text.find("-->", open + 4);
            if (close == std::string_view::npos) return std::nullopt;
            from = close + 3;
            continue;
        }
        if (text.compare(open, 9, "<![CDATA[") == 0) {
            // Character data, whatever it looks like: tags written inside it are text.
            const std::size_t close = CdataEnd(text, open + 9);
            if (close == std::string_view::npos) return std::nullopt;
            from = close + 3;
            continue;
        }
        const std::size_t close = TagEnd(text, open);
        MarkupTag tag;
        tag.begin = open;
        tag.end = close == std::string_view::npos ? text.size() : close + 1;
        std::string_view inside =
            text.substr(open + 1, tag.end - open - 1 - (close == std::string_view::npos ? 0 : 1));
        std::size_t start = 0;
        while (start < inside.size() && IsSpace(inside[start])) ++start;
        std::size_t stop = start;
        while (stop < inside.size() && !IsSpace(inside[stop])) ++stop;
        tag.name = inside.substr(start, stop - start);
        // "<link/>": the slash of an empty element is no part of the name.
        if (tag.name.size() > 1 && tag.name.back() == '/') tag.name.remove_suffix(1);
        tag.attributes = inside.substr(stop);
        return tag;
    }
    return std::nullopt;
}

std::optional<std::string_view> TagAttribute(std::string_view attributes, std::string_view lower_name) {
    std::size_t i = 0;
    const std::size_t n = attributes.size();
    while (i < n) {
        while (i < n && (IsSpace(attributes[i]) || attributes[i] == '/')) ++i;
        const std::size_t name_start = i;
        while (i < n && !IsSpace(attributes[i]) && attributes[i] != '=' && attributes[i] != '/') ++i;
        if (i == name_start) {
            ++i;  // a stray character that starts no name
            continue;
        }
        const std::string_view name = attributes.substr(name_start, i - name_start);
        std::size_t j = i;
        while (j < n && IsSpace(attributes[j])) ++j;
        std::string_view value;
        if (j < n && attributes[j] == '=') {
            ++j;
            while (j < n && IsSpace(attributes[j])) ++j;
            if (j < n && (attributes[j] == '"' || attributes[j] == '\'')) {
                const std::size_t close = attributes.find(attributes[j], j + 1);
                const std::size_t end = close == std::string_view::npos ? n : close;
                value = attributes.substr(j + 1, end - j - 1);
                i = close == std::string_view::npos ? n : close + 1;
            } else {
                const std::size_t start = j;
                while (j < n && !IsSpace(attributes[j])) ++j;
                value = attributes.substr(start, j - start);
                i = j;
            }
        }
        if (EqualsNoCase(name, lower_name)) return value;
    }
    return std::nullopt;
}

std::string DecodeMarkupText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // A CDATA section is already text as the program keeps it (see MarkupUtf8ToCp932);
    // an "&" that markup gave must come back as an "&", also where "#9825;" follows it.
    std::vector<std::size_t> ampersands;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '<' && text.compare(i, 9, "<![CDATA[") == 0) {
            const std::size_t end = CdataEnd(text, i + 9);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            out.append(text.substr(i + 9, stop - i - 9));
            i = end == std::string_view::npos ? text.size() : end + 3;
        } else if (c == '&') {
            const std::size_t taken = DecodeReference(text, i, out, ampersands);
            if (taken == 0) {
                ampersands.push_back(out.size());
                out += c;
            }
            i += taken == 0 ? 1 : taken;
        } else if (IsLeadByte(c) && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    // From the last: an escape never changes what an earlier "&" is followed by.
    for (auto at = ampersands.rbegin(); at != ampersands.rend(); ++at) EscapeAmpersandAt(out, *at);
    return out;
}

}  // namespace zq
