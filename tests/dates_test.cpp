#include "update_check/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

namespace zq {
namespace {

// A local date and time, turned into a date-time value by the standard calendar, not
// by the code under test.
struct Moment {
    int y, m, d, h = 0, mi = 0, s = 0, ms = 0;
};

long long MillisecondsOf(const Moment& t) {
    using namespace std::chrono;
    const auto day = sys_days{year{t.y} / t.m / t.d} - sys_days{year{1899} / 12 / 30};
    return day.count() * 86'400'000LL + ((t.h * 60LL + t.mi) * 60 + t.s) * 1000 + t.ms;
}

long long MillisecondsOf(double value) {
    return std::llround(value * 86'400'000.0);
}

constexpr int kYear = 2008;  // the "current" year of the tables

struct ReadCase {
    const char* text;
    int current_year;
    std::optional<Moment> expected;
};

TEST(DateParsing, ReadStamp) {
    const ReadCase cases[] = {
        {"2008/1/2 3:4", kYear, Moment{2008, 1, 2, 3, 4, 0}},
        {"2008/01/12 05:06:07", kYear, Moment{2008, 1, 12, 5, 6, 7}},
        {"2008/01/12", kYear, Moment{2008, 1, 12}},
        {"2008/01/12 05:06:07.123", kYear, Moment{2008, 1, 12, 5, 6, 7, 123}},
        {"2008/01/12 05", kYear, Moment{2008, 1, 12, 5}},
        // Text after the time is ignored: zone letters and negative zones of feed dates.
        {"2008/01/12 05:06:07 gm", kYear, Moment{2008, 1, 12, 5, 6, 7}},
        {"2008/01/12 05:06:07z", kYear, Moment{2008, 1, 12, 5, 6, 7}},
        {"2008/01/12 05:06:07/05:00", kYear, Moment{2008, 1, 12, 5, 6, 7}},
        {" 2008 / 01 / 12   05 : 06 ", kYear, Moment{2008, 1, 12, 5, 6}},
        {"2008/01/12/ 05:06", kYear, Moment{2008, 1, 12, 5, 6}},
        {"1/2", kYear, Moment{2008, 1, 2}},
        {"12/31 23:59:59", 2030, Moment{2030, 12, 31, 23, 59, 59}},
        {"2000/02/29", kYear, Moment{2000, 2, 29}},
        {"0008/01/02", kYear, Moment{8, 1, 2}},  // four digits: no century window
        // A time alone gives a value below 1, before every dated value.
        {"05:06:07", kYear, Moment{1899, 12, 30, 5, 6, 7}},
        {"23:59:59.999", kYear, Moment{1899, 12, 30, 23, 59, 59, 999}},
        {"05:06:07 x", kYear, std::nullopt},
        {"", kYear, std::nullopt},
        {"// ", kYear, std::nullopt},
        {"2008/01/12 gmt", kYear, std::nullopt},
        {"2008/02/30", kYear, std::nullopt},
        {"2007/02/29", kYear, std::nullopt},
        {"1900/02/29", kYear, std::nullopt},
        {"2008/13/01", kYear, std::nullopt},
        {"2008/00/01", kYear, std::nullopt},
        {"0000/01/01", kYear, std::nullopt},
        {"2008/01/12 24:00", kYear, std::nullopt},
        {"2008/01/12 23:60", kYear, std::nullopt},
        {"2008/01/12 23:59:60", kYear, std::nullopt},
        {"2008/01/12 05:06:07.1234", kYear, std::nullopt},
        {"2008/01/12 05:", kYear, std::nullopt},
        {"2008/", kYear, std::nullopt},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> value = ReadStamp(c.text, c.current_year);
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_EQ(MillisecondsOf(*value), MillisecondsOf(*c.expected));
        }
    }
}

struct WindowCase {
    int current_year;
    const char* year_text;
    int expected_year;
};

// One- and two-digit years land in the hundred years from current_year - 50.
TEST(DateParsing, CenturyWindowFollowsTheCurrentYear) {
    const WindowCase cases[] = {
        {2008, "58", 1958}, {2008, "57", 2057}, {2008, "00", 2000}, {2008, "99", 1999}, {2008, "8", 2008},
        {2030, "80", 1980}, {2030, "79", 2079}, {2030, "30", 2030}, {2051, "00", 2100}, {2051, "01", 2001},
        {2051, "99", 2099}, {2149, "99", 2099}, {2149, "98", 2198},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.current_year) + " " + c.year_text);
        const auto value = ReadStamp(std::string(c.year_text) + "/03/04", c.current_year);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(MillisecondsOf(*value), MillisecondsOf(Moment{c.expected_year, 3, 4}));
    }
}

TEST(DateParsing, FormatStamp) {
    const double day_2008_01_12 = static_cast<double>(MillisecondsOf(Moment{2008, 1, 12})) / 86'400'000;
    EXPECT_EQ(FormatStamp(day_2008_01_12 + (14 * 3600 + 6 * 60 + 7) / 86400.0), "2008/01/12 14:06:07");
    EXPECT_EQ(FormatStamp(0), "1899/12/30 00:00:00");
    EXPECT_EQ(FormatStamp(-1.5), "1899/12/28 12:00:00");
    // Within half a millisecond of midnight belongs to the next day.
    EXPECT_EQ(FormatStamp(day_2008_01_12 + 1 - 0.4 / 86'400'000), "2008/01/13 00:00:00");
    // Milliseconds are not written, nor rounded into the seconds.
    EXPECT_EQ(FormatStamp(*ReadStamp("2008/12/31 23:59:59.999", kYear)), "2008/12/31 23:59:59");
    for (const char* stamp : {"2008/01/02 03:04:05", "1958/12/31 23:59:59", "2100/03/01 00:00:00"}) {
        EXPECT_EQ(FormatStamp(*ReadStamp(stamp, kYear)), stamp);
    }
}

TEST(DateParsing, MonthNamesToNumbers) {
    const std::pair<const char*, const char*> cases[] = {
        {"12 jan 2008", "12 01 2008"},
        {"Jan FEB mar apr MAY jun jul aug sep oct nov dec", "01 02 03 04 05 06 07 08 09 10 11 12"},
        {"september", "09tember"},
        {"nodec", "no12"},
        // The j of 0x83 0x6A is a trail byte, not the start of "jan".
        {"\x83jan", "\x83jan"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MonthNamesToNumbers(text), expected) << text;
}

TEST(DateParsing, HeaderDateToStamp) {
    const std::pair<const char*, const char*> cases[] = {
        {"sat, 12 jan 2008 05:06:07 gmt", "2008/01/12 14:06:07"},
        {"sat, 12 jan 2008 20:30:00 gmt", "2008/01/13 05:30:00"},  // shifted past midnight
        {"mon, 31 dec 2007 20:30:00 gmt", "2008/01/01 05:30:00"},
        {"sun, 12 oct 2008 05:06:07 +0900", "2008/10/12 05:06:07"},  // numeric zones are not applied
        {"sat, 12 jan 2008 05:06:07 -0500", "2008/01/12 05:06:07"},
        {"sat, 12 jan 2008 05:06:07 utc", "2008/01/12 05:06:07"},  // only gmt shifts
        {"sat, 12 jan 08 05:06:07 gmt", "2008/01/12 14:06:07"},
        {"sat, 12 jan 2008", "2008/01/12 00:00:00"},
        {"sat, 12 jan 2008 gmt", ""},
        {"sat jan 12 05:06:07 2008", ""},  // asctime form: no comma
        {"", ""},
        {"http/1.1 200 ok", ""},
        {"saturday, 12-jan-08 05:06:07 gmt", ""},
        {"fri, 29 feb 2007 05:06:07 gmt", ""},
        {"sat, 30 dec 1899 00:00:00", ""},  // the value 0 means no date
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(HeaderDateToStamp(value, kYear), expected) << value;
}

struct FeedCase {
    const char* content;
    bool pub_date_mode;
    const char* text;
    std::optional<Moment> read_back;  // ReadStamp of the text
};

TEST(DateParsing, FeedDateToText) {
    const FeedCase cases[] = {
        {"2008-01-12t05:06:07+09:00", false, "2008/01/12 05:06:07", Moment{2008, 1, 12, 5, 6, 7}},
        {"2008-01-12T05:06:07+09:00", false, "2008/01/12 05:06:07", Moment{2008, 1, 12, 5, 6, 7}},
        {"2008-01-12t05:06:07z", false, "2008/01/12 05:06:07z", Moment{2008, 1, 12, 5, 6, 7}},
        {"2008-01-12", false, "2008/01/12", Moment{2008, 1, 12}},
        {"2008-01-12t05:06:07.123+09:00", false, "2008/01/12 05:06:07.123",
         Moment{2008, 1, 12, 5, 6, 7, 123}},
        {"2008-01-12t05:06:07-05:00", false, "2008/01/12 05:06:07/05:00", Moment{2008, 1, 12, 5, 6, 7}},
        {" 2008-01-12t05:06 ", false, "2008/01/12 05:06", Moment{2008, 1, 12, 5, 6}},
        {"sat, 12 jan 2008 05:06:07 +0900", true, "2008/01/12 05:06:07", Moment{2008, 1, 12, 5, 6, 7}},
        {"sat, 12 jan 2008 05:06:07 gmt", true, "2008/01/12 05:06:07 gm", Moment{2008, 1, 12, 5, 6, 7}},
        {"sun, 12 oct 2008 05:06:07 +0900", true, "2008/10/12 05:06:07", Moment{2008, 10, 12, 5, 6, 7}},
        {"tue, 01 jul 2008 00:00:00 gmt", true, "2008/07/01 00:00:00 gm", Moment{2008, 7, 1}},
        {"12 jan 2008 05:06:07 +0900", true, "// ", std::nullopt},  // no day name
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string text = FeedDateToText(c.content, c.pub_date_mode);
        EXPECT_EQ(text, c.text);
        const std::optional<double> value = ReadStamp(text, kYear);
        ASSERT_EQ(value.has_value(), c.read_back.has_value());
        if (value) {
            EXPECT_EQ(MillisecondsOf(*value), MillisecondsOf(*c.read_back));
        }
    }
}

TEST(DateParsing, CurrentTimeIsLocalAndDated) {
    const double now = CurrentDateTime();
    const auto read = ReadStamp(FormatStamp(now));
    ASSERT_TRUE(read.has_value());
    // Same second, give or take the stamp dropping milliseconds and a tick of the clock.
    EXPECT_NEAR(*read, now, 2.0 / 86400);
    EXPECT_EQ(FormatStamp(now).substr(0, 4), std::to_string(CurrentYear()));
}

}  // namespace
}  // namespace zq
