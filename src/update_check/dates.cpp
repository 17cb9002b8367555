#include "update_check/dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/text/mb_string.h"
#include "platform/code_page.h"

namespace zq {
namespace {

constexpr long long kMsPerDay = 86'400'000;
// Days from 1899-12-30, the day of value 0, to 1970-01-01.
constexpr long long kUnixEpochDay = 25'569;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

// Reads numbers and separators from a date text; every read skips the spaces before it.
class Scanner final {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }

    void SkipSpaces() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    bool Char(char c) {
        SkipSpaces();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Digits are read while the number so far is below 1000, so "20081" gives 2008
    // and leaves "1"; digits counts the digits read (leading zeros included).
    bool Number(int& value, int* digits = nullptr) {
        SkipSpaces();
        size_t i = pos_;
        int n = 0;
        while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9' && n < 1000) {
            n = n * 10 + (text_[i] - '0');
            ++i;
        }
        if (i == pos_) return false;
        if (digits) *digits = static_cast<int>(i - pos_);
        pos_ = i;
        value = n;
        return true;
    }

    // The digits after a decimal point, of any number: the first three are the
    // milliseconds, the rest is finer than anything kept.
    bool Fraction(int& ms) {
        SkipSpaces();
        size_t i = pos_;
        int value = 0, digits = 0;
        while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9') {
            if (digits < 3) value = value * 10 + (text_[i] - '0');
            ++digits;
            ++i;
        }
        if (i == pos_) return false;
        for (int d = digits; d < 3; ++d) value *= 10;
        pos_ = i;
        ms = value;
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// Year first: y/m/d, or m/d of the current year. Gives the day number.
bool ScanDate(Scanner& s, int current_year, double& day) {
    int n1, n2, year_digits;
    if (!s.Number(n1, &year_digits) || !s.Char('/') || !s.Number(n2)) return false;
    int y, m, d;
    if (s.Char('/')) {
        if (!s.Number(d)) return false;
        y = n1;
        m = n2;
        if (year_digits <= 2) {
            const int century_base = current_year - 50;
            y += century_base / 100 * 100;
            if (y < century_base) y += 100;
        }
    } else {
        y = current_year;
        m = n1;
        d = n2;
    }
    s.Char('/');
    s.SkipSpaces();
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    day = static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) +
                              kUnixEpochDay);
    return true;
}

// h[:m[:s[.ms]]], giving the fraction of a day.
bool ScanTime(Scanner& s, double& time) {
    int h, m = 0, sec = 0, ms = 0;
    if (!s.Number(h)) return false;
    if (s.Char(':')) {
        if (!s.Number(m)) return false;
        if (s.Char(':')) {
            if (!s.Number(sec)) return false;
            if (s.Char('.') && !s.Fraction(ms)) return false;
        }
    }
    s.SkipSpaces();
    if (h >= 24 || m >= 60 || sec >= 60 || ms >= 1000) return false;
    time = static_cast<double>(((h * 60LL + m) * 60 + sec) * 1000 + ms) / kMsPerDay;
    return true;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Replaces every occurrence of lower_from (lower case ASCII) that begins at a character
// start, comparing ASCII letters in any case.
std::string ReplaceNoCase(std::string_view text, std::string_view lower_from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.size() - i >= lower_from.size()) {
            bool match = true;
            for (size_t k = 0; k < lower_from.size() && match; ++k)
                match = LowerAscii(text[i + k]) == lower_from[k];
            if (match) {
                out.append(to);
                i += lower_from.size();
                continue;
            }
        }
        const size_t length = IsLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// A date and time as written, with its zone when it names one.
struct WrittenDate {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, ms = 0;
    bool has_time = false;
    std::optional<int> zone_minutes;  // east of UTC
    std::string time_text;            // the time as written
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// Saturates instead of overflowing on a run of digits no date field has; the callers
// refuse such a value by its length or its range.
int ToInt(std::string_view digits) {
    constexpr int kCap = 100000000;
    int n = 0;
    for (const char c : digits) {
        n = n * 10 + (c - '0');
        if (n >= kCap) return kCap;
    }
    return n;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = LowerAscii(c);
    return lower;
}

bool ValidDate(int y, int m, int d) {
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

// One- and two-digit years fall into the hundred years from current_year - 50.
int WindowedYear(std::string_view digits, int current_year) {
    int y = ToInt(digits);
    if (digits.size() <= 2) {
        const int century_base = current_year - 50;
        y += century_base / 100 * 100;
        if (y < century_base) y += 100;
    }
    return y;
}

// "jan" or "january" (any case) as 1; 0 when it is no month.
int MonthNumber(std::string_view token) {
    static constexpr std::string_view kNames[] = {"january",   "february", "march",    "april",
                                                  "may",       "june",     "july",     "august",
                                                  "september", "october",  "november", "december"};
    const std::string lower = Lower(token);
    for (int m = 0; m < 12; ++m) {
        const std::string_view name = kNames[m];
        if (lower == name || lower == name.substr(0, 3) || (m == 8 && lower == "sept")) return m + 1;
    }
    return 0;
}

bool IsDayName(std::string_view token) {
    static constexpr std::string_view kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    const std::string lower = Lower(token);
    for (const std::string_view day : kDays) {
        if (lower.starts_with(day)) return true;
    }
    return false;
}

// hh:mm[:ss[.fraction]]
bool ReadClock(std::string_view text, WrittenDate& date) {
    Scanner s(text);
    int h, m, sec = 0, ms = 0;
    if (!s.Number(h) || !s.Char(':') || !s.Number(m)) return false;
    if (s.Char(':')) {
        if (!s.Number(sec)) return false;
        if (s.Char('.') && !s.Fraction(ms)) return false;
    }
    if (!s.AtEnd() || h >= 24 || m >= 60 || sec >= 60) return false;
    date.hour = h;
    date.minute = m;
    date.second = sec;
    date.ms = ms;
    date.has_time = true;
    date.time_text = std::string(text);
    return true;
}

// GMT, UT, UTC, Z, JST, the RFC 822 names of the United States, +hhmm, -hh:mm.
std::optional<int> ZoneMinutes(std::string_view token) {
    static constexpr std::pair<std::string_view, int> kNames[] = {
        {"gmt", 0},       {"ut", 0},        {"utc", 0},       {"z", 0},         {"jst", 9 * 60},
        {"est", -5 * 60}, {"edt", -4 * 60}, {"cst", -6 * 60}, {"cdt", -5 * 60}, {"mst", -7 * 60},
        {"mdt", -6 * 60}, {"pst", -8 * 60}, {"pdt", -7 * 60},
    };
    const std::string lower = Lower(token);
    for (const auto& [name, minutes] : kNames) {
        if (lower == name) return minutes;
    }
    if (token.size() < 3 || (token[0] != '+' && token[0] != '-')) return std::nullopt;
    std::string digits;
    for (const char c : token.substr(1)) {
        if (c != ':') digits += c;
    }
    if (digits.size() != 4 || !AllDigits(digits)) return std::nullopt;
    const int hours = ToInt(digits.substr(0, 2)), minutes = ToInt(digits.substr(2));
    if (hours > 23 || minutes > 59) return std::nullopt;
    const int total = hours * 60 + minutes;
    return token[0] == '-' ? -total : total;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The three forms HTTP dates come in, and the pubDate of RSS 2.0:
//   [day name,] 12 jan[uary] 2008 [05:06[:07[.fraction]] [zone]]   (RFC 1123 / 822)
//   saturday, 12-jan-08 05:06:07 gmt                               (RFC 850)
//   sat jan 12 05:06:07 2008                                       (asctime)
// The older two are GMT, as HTTP has every header date.
std::optional<WrittenDate> ParseInternetDate(std::string_view text, int current_year) {
    std::vector<std::string_view> words = Words(text);
    if (!words.empty() && IsDayName(words.front()) && !MonthNumber(words.front())) words.erase(words.begin());
    if (words.empty()) return std::nullopt;
    WrittenDate date;
    if (MonthNumber(words[0]) && words.size() >= 4 && AllDigits(words[1]) && AllDigits(words[3])) {
        // asctime: month day time year
        date.month = MonthNumber(words[0]);
        date.day = ToInt(words[1]);
        date.year = WindowedYear(words[3], current_year);
        if (words[1].size() > 2 || words[3].size() > 4 || !ReadClock(words[2], date)) return std::nullopt;
        date.zone_minutes = 0;
    } else if (words[0].find('-') != std::string_view::npos) {
        // RFC 850: 12-jan-08
        const std::string_view dmy = words[0];
        const size_t first = dmy.find('-'), second = dmy.find('-', first + 1);
        if (second == std::string_view::npos) return std::nullopt;
        const std::string_view d = dmy.substr(0, first), m = dmy.substr(first + 1, second - first - 1),
                               y = dmy.substr(second + 1);
        if (!AllDigits(d) || d.size() > 2 || !MonthNumber(m) || !AllDigits(y) || y.size() > 4)
            return std::nullopt;
        date.day = ToInt(d);
        date.month = MonthNumber(m);
        date.year = WindowedYear(y, current_year);
        if (words.size() < 2 || !ReadClock(words[1], date)) return std::nullopt;
        date.zone_minutes = 0;
    } else {
        if (words.size() < 3 || !AllDigits(words[0]) || words[0].size() > 2 || !MonthNumber(words[1]) ||
            !AllDigits(words[2]) || words[2].size() > 4)
            return std::nullopt;
        date.day = ToInt(words[0]);
        date.month = MonthNumber(words[1]);
        date.year = WindowedYear(words[2], current_year);
        // A fourth word must be the time: "12 jan 2008 gmt" names no time to shift.
        if (words.size() >= 4) {
            if (!ReadClock(words[3], date)) return std::nullopt;
            if (words.size() >= 5) date.zone_minutes = ZoneMinutes(words[4]);
        }
    }
    if (!ValidDate(date.year, date.month, date.day)) return std::nullopt;
    return date;
}

// yyyy[-mm[-dd[Thh:mm[:ss[.fraction]][Z|+hh:mm|-hh:mm]]]] (W3C, RFC 3339, Atom).
std::optional<WrittenDate> ParseW3cDate(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    WrittenDate date;
    auto digits = [&](size_t from, size_t count) {
        return from + count <= text.size() && AllDigits(text.substr(from, count));
    };
    if (!digits(0, 4)) return std::nullopt;
    date.year = ToInt(text.substr(0, 4));
    date.month = 1;
    date.day = 1;
    size_t i = 4;
    if (i < text.size() && text[i] == '-') {
        if (!digits(i + 1, 2)) return std::nullopt;
        date.month = ToInt(text.substr(i + 1, 2));
        i += 3;
        if (i < text.size() && text[i] == '-') {
            if (!digits(i + 1, 2)) return std::nullopt;
            date.day = ToInt(text.substr(i + 1, 2));
            i += 3;
        }
    }
    if (!ValidDate(date.year, date.month, date.day)) return std::nullopt;
    if (i == text.size()) return date;
    if (text[i] != 'T' && text[i] != 't' && text[i] != ' ') return std::nullopt;
    ++i;
    size_t end = i;
    while (end < text.size() && (IsDigit(text[end]) || text[end] == ':' || text[end] == '.')) ++end;
    if (!ReadClock(text.substr(i, end - i), date)) return std::nullopt;
    if (end == text.size()) return date;
    date.zone_minutes = ZoneMinutes(text.substr(end));
    if (!date.zone_minutes) return std::nullopt;
    return date;
}

// The date-time value of a written date: the moment it names in local time when it
// names its zone, else the date and time as written.
double LocalValue(const WrittenDate& date) {
    const long long day =
        DaysFromCivil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day));
    const long long seconds = (date.hour * 60LL + date.minute) * 60 + date.second;
    if (!date.zone_minutes) {
        return static_cast<double>(day + kUnixEpochDay) +
               static_cast<double>(seconds * 1000 + date.ms) / kMsPerDay;
    }
    const auto utc = static_cast<std::time_t>(day * 86400 + seconds - *date.zone_minutes * 60LL);
    std::tm local{};
    localtime_r(&utc, &local);
    const long long local_day = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                              static_cast<unsigned>(local.tm_mday)) +
                                kUnixEpochDay;
    const long long local_ms = ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + date.ms;
    return static_cast<double>(local_day) + static_cast<double>(local_ms) / kMsPerDay;
}

// The year-first text of a date without a zone, its time as written.
std::string WrittenText(const WrittenDate& date) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d", date.year, date.month, date.day);
    std::string text = buffer;
    if (date.has_time) text += " " + date.time_text;
    return text;
}

// The old reading of a feed date: letters and zones left as they were.
std::string NormalisedFeedText(std::string_view content, bool pub_date_mode) {
    std::string text = pub_date_mode ? MonthNamesToNumbers(content) : std::string(content);
    // The T between the date and the time of the W3C form becomes a space.
    text = ReplaceNoCase(text, "t", " ");
    text = ReplaceAll(text, "-", "/");
    text = TrimWide(CutToken(text, "+"));
    if (!pub_date_mode) return text;
    CutToken(text, ",");  // the day name
    text = TrimWide(text);
    const std::string day = CutToken(text, " ");
    const std::string month = CutToken(text, " ");
    const std::string year = CutToken(text, " ");
    return year + "/" + month + "/" + day + " " + TrimWide(text);
}

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

double CurrentDateTime() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const long long day = DaysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                                        static_cast<unsigned>(local.tm_mday)) +
                          kUnixEpochDay;
    const long long time_ms = ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
    return static_cast<double>(day) + static_cast<double>(time_ms) / kMsPerDay;
}

int CurrentYear() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_year + 1900;
}

std::optional<double> ReadStamp(std::string_view text, int current_year) {
    Scanner s(text);
    double day = 0;
    double time = 0;
    if (ScanDate(s, current_year, day) && (s.AtEnd() || ScanTime(s, time))) return day + time;
    // A time alone: its value is below 1, earlier than every dated value.
    Scanner t(text);
    if (ScanTime(t, time) && t.AtEnd()) return time;
    return std::nullopt;
}

std::optional<double> ReadStamp(std::string_view text) {
    return ReadStamp(text, CurrentYear());
}

std::string FormatStamp(double value) {
    auto day = static_cast<long long>(std::floor(value));
    long long ms = std::llround((value - static_cast<double>(day)) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ++day;
        ms -= kMsPerDay;
    }
    long long y;
    unsigned m, d;
    CivilFromDays(day - kUnixEpochDay, y, m, d);
    const long long seconds = ms / 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld/%02u/%02u %02lld:%02lld:%02lld", y, m, d, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buffer;
}

std::string MonthNamesToNumbers(std::string_view text) {
    static constexpr std::string_view kMonths[][2] = {
        {"jan", "01"}, {"feb", "02"}, {"mar", "03"}, {"apr", "04"}, {"may", "05"}, {"jun", "06"},
        {"jul", "07"}, {"aug", "08"}, {"sep", "09"}, {"oct", "10"}, {"nov", "11"}, {"dec", "12"},
    };
    std::string result(text);
    for (const auto& month : kMonths) result = ReplaceNoCase(result, month[0], month[1]);
    return result;
}

std::string HeaderDateToStamp(std::string_view value, int current_year) {
    const auto date = ParseInternetDate(value, current_year);
    if (!date) return {};
    const double value_read = LocalValue(*date);
    if (value_read == 0) return {};
    return FormatStamp(value_read);
}

std::string HeaderDateToStamp(std::string_view value) {
    return HeaderDateToStamp(value, CurrentYear());
}

std::string LastModifiedStamp(std::string_view raw_headers, int current_year) {
    std::string text = LowerCaseText(raw_headers);
    // Searched in the whole block as the header lines came, so any spelling of the name
    // is found; the value must follow after exactly one space.
    const size_t found = FindAtCharStart(text, "last-modified: ");
    if (found == std::string::npos) return {};
    text.erase(0, found + 15);
    return HeaderDateToStamp(CutLine(text), current_year);
}

std::string HttpDateOfStamp(std::string_view stamp, int current_year) {
    const auto value = ReadStamp(stamp, current_year);
    if (!value || *value < 1) return {};
    int y, mo, d, h, mi, s;
    if (std::sscanf(FormatStamp(*value).c_str(), "%d/%d/%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
        return {};
    std::tm local{};
    local.tm_year = y - 1900;
    local.tm_mon = mo - 1;
    local.tm_mday = d;
    local.tm_hour = h;
    local.tm_min = mi;
    local.tm_sec = s;
    local.tm_isdst = -1;  // the zone's own rule for that day
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return {};
    std::tm gmt{};
    if (!gmtime_r(&t, &gmt)) return {};
    // Names written by hand: strftime would follow the user's locale.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[gmt.tm_wday],
                  gmt.tm_mday, kMonthNames[gmt.tm_mon], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min,
                  gmt.tm_sec);
    return buffer;
}

std::string FeedDateToText(std::string_view content, bool pub_date_mode, int current_year) {
    // Feeds put either form in either element now and then: the other form is tried too.
    bool w3c = !pub_date_mode;
    auto parse = [&](bool as_w3c) {
        return as_w3c ? ParseW3cDate(content) : ParseInternetDate(content, current_year);
    };
    std::optional<WrittenDate> date = parse(w3c);
    if (!date) {
        w3c = !w3c;
        date = parse(w3c);
    }
    if (!date) return NormalisedFeedText(content, pub_date_mode);
    if (date->zone_minutes) return FormatStamp(LocalValue(*date));
    // Without a zone the date stays as written, the W3C form in its old normalised text.
    if (w3c) return NormalisedFeedText(content, false);
    // A pubDate without a time keeps the space the stored form has always had after the
    // day ("2008/01/12 "): catalogues and comparisons made by other programs expect it.
    return WrittenText(*date) + (date->has_time ? "" : " ");
}

std::string FeedDateToText(std::string_view content, bool pub_date_mode) {
    return FeedDateToText(content, pub_date_mode, CurrentYear());
}

std::optional<double> ReadW3cDate(std::string_view text) {
    const auto date = ParseW3cDate(text);
    if (!date) return std::nullopt;
    return LocalValue(*date);
}

std::optional<double> ReadInternetDate(std::string_view text, int current_year) {
    const auto date = ParseInternetDate(text, current_year);
    if (!date) return std::nullopt;
    return LocalValue(*date);
}

std::optional<double> ReadInternetDate(std::string_view text) {
    return ReadInternetDate(text, CurrentYear());
}

}  // namespace zq
