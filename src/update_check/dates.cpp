#include "update_check/dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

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
            if (s.Char('.') && !s.Number(ms)) return false;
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
    std::string rest(value);
    CutToken(rest, ",");  // the day name
    rest = TrimWide(MonthNamesToNumbers(rest));
    const std::string day = CutToken(rest, " ");
    const std::string month = CutToken(rest, " ");
    const std::string year = CutToken(rest, " ");
    const std::string time = CutToken(rest, " ");
    // A fixed shift: only GMT is understood, numeric zones are not applied.
    const double zone_shift = MbPos("gmt", rest) > 0 ? 9.0 / 24 : 0.0;
    const auto read = ReadStamp(year + "/" + month + "/" + day + " " + time, current_year);
    if (!read) return {};
    const double sum = *read + zone_shift;
    if (sum == 0) return {};
    return FormatStamp(sum);
}

std::string HeaderDateToStamp(std::string_view value) {
    return HeaderDateToStamp(value, CurrentYear());
}

std::string FeedDateToText(std::string_view content, bool pub_date_mode) {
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

}  // namespace zq
