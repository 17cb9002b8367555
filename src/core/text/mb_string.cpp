#include "core/text/mb_string.h"

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/code_page.h"

namespace zq {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr unsigned char kIdeoLead = 0x81;
constexpr unsigned char kIdeoTrail = 0x40;

// Byte length of the character that starts at byte index i (0-based). A lead byte in
// the last position is a character of its own.
inline size_t CharLen(std::string_view s, size_t i) {
    return (IsLeadByte(s[i]) && i + 1 < s.size()) ? 2 : 1;
}

// Byte index of character number pos (1-based) or s.size() when the text has fewer.
size_t ByteOfChar(std::string_view s, int pos) {
    size_t i = 0;
    for (int n = 1; n < pos && i < s.size(); ++n) i += CharLen(s, i);
    return i;
}

std::string Marker(std::string_view templ, int level) {
    std::string marker(templ);
    const std::string cnt = level == 0 ? std::string() : std::to_string(level);
    // "{$Cnt}" is matched ignoring case.
    std::string out;
    for (size_t i = 0; i < marker.size();) {
        if (marker.size() - i >= 6 && marker[i] == '{' && marker[i + 1] == '$' &&
            (marker[i + 2] | 0x20) == 'c' && (marker[i + 3] | 0x20) == 'n' && (marker[i + 4] | 0x20) == 't' &&
            marker[i + 5] == '}') {
            out += cnt;
            i += 6;
        } else {
            out += marker[i++];
        }
    }
    return out;
}

std::mt19937& Generator() {
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

}  // namespace

bool StartsCharacter(std::string_view text, size_t known, size_t p) {
    size_t leads = 0;
    while (p - leads > known && IsLeadByte(text[p - leads - 1])) ++leads;
    return leads % 2 == 0;
}

size_t FindAtCharStart(std::string_view text, std::string_view pattern, size_t from) {
    if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
    // Catalogue files run to megabytes, so the bytes are searched at memchr speed and only
    // a hit is judged.
    size_t known = from;
    for (size_t i = from;;) {
        const size_t p = text.find(pattern, i);
        if (p == std::string_view::npos || StartsCharacter(text, known, p)) return p;
        known = i = p + 1;  // past the trail byte the hit began on
    }
}

bool IsTrailByte(std::string_view text, int p) {
    if (p < 1 || static_cast<size_t>(p) > text.size()) throw IllegalIndex();
    // Judged from the bytes before p alone: an odd run of lead bytes directly
    // before it makes it a trail byte.
    int k = 0;
    for (int q = p - 1; q >= 1 && IsLeadByte(text[static_cast<size_t>(q - 1)]); --q) ++k;
    return k % 2 == 1;
}

int MbLength(std::string_view text) {
    int n = 0;
    for (size_t i = 0; i < text.size(); i += CharLen(text, i)) ++n;
    return n;
}

int MbPos(std::string_view pattern, std::string_view text) {
    if (pattern.empty() || text.empty() || pattern.size() > text.size()) return 0;
    const size_t last = text.size() - pattern.size();
    int n = 1;
    for (size_t i = 0; i <= last; i += CharLen(text, i), ++n) {
        if (text[i] == pattern[0] && std::memcmp(text.data() + i, pattern.data(), pattern.size()) == 0)
            return n;
    }
    return 0;
}

std::string MbCopy(std::string_view text, int start, int count) {
    if (count <= 0 || text.empty()) return {};
    // Characters start .. start+count-1 that exist; a start below 1 shortens the range.
    const long long last = static_cast<long long>(start) + count - 1;
    if (last < 1) return {};
    const int first = start < 1 ? 1 : start;
    const size_t b = ByteOfChar(text, first);
    if (b >= text.size()) return {};
    size_t e = b;
    for (long long n = first; n <= last && e < text.size(); ++n) e += CharLen(text, e);
    return std::string(text.substr(b, e - b));
}

void MbInsert(std::string_view insertion, std::string& text, int position) {
    if (position < 1) position = 1;
    const size_t b = ByteOfChar(text, position);
    text.insert(b, insertion);
}

void MbDelete(std::string& text, int position, int count) {
    if (count <= 0) return;
    if (position < 1) position = 1;
    const size_t b = ByteOfChar(text, position);
    if (b >= text.size()) return;
    size_t e = b;
    for (int n = 0; n < count && e < text.size(); ++n) e += CharLen(text, e);
    // Walking by characters always ends on a character start, so the trail-byte
    // correction of a byte-wise walk never applies here.
    text.erase(b, e - b);
}

std::string CutToken(std::string& text, std::string_view delimiters) {
    if (text.empty()) return {};
    if (delimiters.empty()) return std::exchange(text, std::string());
    bool is_delim[256] = {};
    for (char d : delimiters) is_delim[static_cast<unsigned char>(d)] = true;
    // Every character start is tested, lead bytes included; trail bytes never are,
    // so the trail byte of ソ (0x83 0x5C) is not taken for a backslash.
    for (size_t i = 0; i < text.size(); i += CharLen(text, i)) {
        if (is_delim[static_cast<unsigned char>(text[i])]) {
            std::string token = text.substr(0, i);
            text.erase(0, i + 1);
            return token;
        }
    }
    return std::exchange(text, std::string());
}

std::string CutBefore(std::string& text, std::string_view marker) {
    const size_t b = FindAtCharStart(text, marker);
    if (b == std::string_view::npos) return {};
    std::string before = text.substr(0, b);
    text.erase(0, b + marker.size());
    return before;
}

std::string CutLine(std::string& text) {
    std::string line = CutToken(text, "\r");
    CutToken(text, "\n");
    return line;
}

std::string_view NextLine(std::string_view& text) {
    const size_t cr = text.find('\r');
    const std::string_view line = text.substr(0, cr);
    if (cr == std::string_view::npos) {
        text = {};
        return line;
    }
    const size_t lf = text.find('\n', cr + 1);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    return line;
}

void TrimLeftWide(std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
        } else if (i + 1 < text.size() && static_cast<unsigned char>(text[i]) == kIdeoLead &&
                   static_cast<unsigned char>(text[i + 1]) == kIdeoTrail) {
            i += 2;
        } else {
            break;
        }
    }
    text.erase(0, i);
}

void TrimRightWide(std::string& text) {
    // One forward walk finds where the trailing run of spaces begins; walking
    // backwards from the end would make each step rescan a run of lead bytes.
    size_t keep = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CharLen(text, i);
        const bool space = n == 1 ? text[i] == ' '
                                  : static_cast<unsigned char>(text[i]) == kIdeoLead &&
                                        static_cast<unsigned char>(text[i + 1]) == kIdeoTrail;
        i += n;
        if (!space) keep = i;
    }
    text.resize(keep);
}

std::string TrimWide(std::string_view text) {
    std::string result(text);
    if (result.empty()) return result;
    TrimLeftWide(result);
    TrimRightWide(result);
    return result;
}

std::string TrimLeadingLineBreaks(std::string_view text) {
    while (text.size() >= 2 && text.substr(0, 2) == kCrLf) text.remove_prefix(2);
    return std::string(text);
}

std::string TrimTrailingLineBreaks(std::string_view text) {
    while (text.size() >= 2 && text.substr(text.size() - 2) == kCrLf) text.remove_suffix(2);
    return std::string(text);
}

std::string TrimLineBreaks(std::string_view text) {
    return TrimTrailingLineBreaks(TrimLeadingLineBreaks(text));
}

std::string ShuffleLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t i = 0; i < text.size();) {
        size_t e = i;
        while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
        lines.push_back(text.substr(i, e - i));
        // CR LF is one break, a lone CR or LF is one too; LF CR is two.
        if (e < text.size() && text[e] == '\r') {
            ++e;
            if (e < text.size() && text[e] == '\n') ++e;
        } else if (e < text.size()) {
            ++e;
        }
        i = e;
    }
    // Sattolo: j is drawn below i, so for two or more lines no line keeps its place.
    for (size_t i = lines.size(); i-- > 1;) {
        const size_t j = static_cast<size_t>(RandomBelow(static_cast<int>(i)));
        std::swap(lines[i], lines[j]);
    }
    std::string out;
    size_t total = 0;
    for (auto line : lines) total += line.size() + 2;
    out.reserve(total);
    for (auto line : lines) {
        out += line;
        out += kCrLf;
    }
    return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t done = 0;
    size_t i = 0;
    while ((i = FindAtCharStart(text, from, i)) != std::string_view::npos) {
        out.append(text.substr(done, i - done));
        out.append(to);
        i += from.size();
        done = i;
    }
    out.append(text.substr(done));
    return out;
}

std::string EscapeLineBreaks(std::string_view text, int level) {
    const std::string crlf_marker = Marker("##CRLF{$Cnt}##", level);
    const std::string tab_marker = Marker("##TAB{$Cnt}##", level);
    std::string t = ReplaceAll(TrimLineBreaks(text), kCrLf, crlf_marker);
    return ReplaceAll(TrimLineBreaks(t), "\t", tab_marker);
}

std::string UnescapeLineBreaks(std::string_view text, int level) {
    const std::string crlf_marker = Marker("##CRLF{$Cnt}##", level);
    const std::string tab_marker = Marker("##TAB{$Cnt}##", level);
    std::string t = TrimLineBreaks(ReplaceAll(text, crlf_marker, kCrLf));
    return TrimLineBreaks(ReplaceAll(t, tab_marker, "\t"));
}

std::string StripTrailingSlash(std::string_view text) {
    if (text.empty()) return {};
    // The last character is "/" only when the final byte is a character of its own.
    if (text.back() == '/' && (text.size() == 1 || !IsTrailByte(text, static_cast<int>(text.size()))))
        return std::string(text.substr(0, text.size() - 1));
    return std::string(text);
}

std::string StripTags(std::string_view text) {
    // "<[^>]*>" replaced by nothing, left to right. CP932 lead and trail bytes are
    // never '<' or '>', so working on bytes is the same as working on characters.
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) break;
        const size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos) break;
        out.append(text.substr(i, lt - i));
        i = gt + 1;
    }
    out.append(text.substr(i));
    return out;
}

void SeedRandom(std::uint32_t seed) {
    Generator().seed(seed);
}

int RandomBelow(int n) {
    if (n <= 1) return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(Generator());
}

bool ShowErrorUnless(const std::string& message, bool condition) {
    if (!condition) CurrentDialogHost().ShowError(message);
    return condition;
}

bool UserDeclines(const std::string& message, bool default_no) {
    const DialogResult r =
        default_no ? AskYesNoDefaultNo(message) : CurrentDialogHost().AskYesNo(message, false);
    return r != DialogResult::Yes;
}

DialogResult AskYesNoDefaultNo(const std::string& message) {
    return CurrentDialogHost().AskYesNo(message, true);
}

namespace {

inline unsigned char AsByte(char c) {
    return static_cast<unsigned char>(c);
}

inline unsigned char FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Full-width 'Ａ'..'Ｚ' are 0x82 0x60..0x79 and 'ａ'..'ｚ' are 0x82 0x81..0x9A: only
// the trail byte differs, and only under the lead byte 0x82.
constexpr unsigned char kFullWidthLead = 0x82;
inline unsigned char FoldFullWidthTrail(unsigned char t) {
    return t >= 0x60 && t <= 0x79 ? t + 0x21 : t;
}

// Equal up to the case of ASCII letters and of full-width Latin letters, the two kinds
// of letters the Japanese user locale folds in CP932. A letter is never equal to a
// letter of the other width. Bytes are judged by their place: a trail byte that has
// the value of an ASCII letter (the 0x41 of 'ア') is not folded.
}  // namespace

std::string LowerCaseText(std::string_view text) {
    std::string out(text);
    LowerCaseInPlace(out);
    return out;
}

void LowerCaseInPlace(std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsLeadByte(c)) {
            ++i;  // its trail byte may look like an ASCII capital
        } else if (c >= 'A' && c <= 'Z') {
            text[i] = static_cast<char>(c + ('a' - 'A'));
        }
    }
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        const unsigned char ca = AsByte(a[i]);
        const unsigned char cb = AsByte(b[i]);
        if (IsLeadByte(ca) && i + 1 < a.size()) {
            const unsigned char ta = AsByte(a[i + 1]);
            const unsigned char tb = AsByte(b[i + 1]);
            if (ca != cb) return false;
            if (ta != tb && !(ca == kFullWidthLead && FoldFullWidthTrail(ta) == FoldFullWidthTrail(tb)))
                return false;
            i += 2;
        } else {
            if (FoldAscii(ca) != FoldAscii(cb)) return false;
            ++i;
        }
    }
    return true;
}

}  // namespace zq
