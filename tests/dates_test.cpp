/*
 * Tests the date readers and writers of the update check. A date-time is a double counting days
 * from midnight of 1899/12/30, with the fraction giving the time of day. Expected values are
 * computed independently with std::chrono and compared in whole milliseconds, so floating error
 * never decides a result. Zone-dependent cases run under ScopedTimeZone. The zone table is shared
 * by the in-process test and a Python script, which runs as a child process and prints one line
 * per row in table order.
 */
#include "update_check/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scoped_time_zone.h"

namespace zq {
namespace {

// A local date and time, turned into a date-time value by the standard calendar, not
// by the code under test.
struct Moment {
    // Time fields default to zero, so a row may give a date alone.
    int y, m, d, h = 0, mi = 0, s = 0, ms = 0;
};

// Counts days from 1899/12/30 with the chrono calendar, then adds the time in milliseconds. For
// example, Moment{1899, 12, 31, 12} gives 1 × 86,400,000 + 12 × 3,600,000 = 129,600,000. Earlier
// dates come out negative.
long long MillisecondsOf(const Moment& t) {
    using namespace std::chrono;
    const auto day = sys_days{year{t.y} / t.m / t.d} - sys_days{year{1899} / 12 / 30};
    return day.count() * 86'400'000LL + ((t.h * 60LL + t.mi) * 60 + t.s) * 1000 + t.ms;
}

// Rounds to the nearest millisecond, so a day fraction that is off in its last bits still compares
// equal; 0.5 gives 43,200,000.
long long MillisecondsOf(double value) {
    return std::llround(value * 86'400'000.0);
}

// Passing a fixed current year makes one- and two-digit years resolve the same whatever day the
// test runs.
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
        // Fractions of any length; milliseconds are kept, finer digits dropped.
        {"2008/01/12 05:06:07.1234", kYear, Moment{2008, 1, 12, 5, 6, 7, 123}},
        {"2008/01/12 05:06:07.123456", kYear, Moment{2008, 1, 12, 5, 6, 7, 123}},
        {"2008/01/12 05:06:07.5", kYear, Moment{2008, 1, 12, 5, 6, 7, 500}},
        {"2008/01/12 05:06:07.", kYear, std::nullopt},
        {"2008/01/12 05:", kYear, std::nullopt},
        {"2008/", kYear, std::nullopt},
    };
    // An expected value of nullopt means ReadStamp must refuse the text.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> value = ReadStamp(c.text, c.current_year);
        // ASSERT rather than EXPECT, so a presence mismatch stops before an empty expected value
        // is dereferenced.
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
    // With current year 2008 the window is 1958 to 2057, so "58" gives 1958 and "57" gives 2057.
    // With 2149 it is 2099 to 2198, so "99" gives 2099.
    const WindowCase cases[] = {
        {2008, "58", 1958}, {2008, "57", 2057}, {2008, "00", 2000}, {2008, "99", 1999}, {2008, "8", 2008},
        {2030, "80", 1980}, {2030, "79", 2079}, {2030, "30", 2030}, {2051, "00", 2100}, {2051, "01", 2001},
        {2051, "99", 2099}, {2149, "99", 2099}, {2149, "98", 2198},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.current_year) + " " + c.year_text);
        // Month and day are fixed, so only the year text decides the result.
        const auto value = ReadStamp(std::string(c.year_text) + "/03/04", c.current_year);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(MillisecondsOf(*value), MillisecondsOf(Moment{c.expected_year, 3, 4}));
    }
}

TEST(DateParsing, FormatStamp) {
    // Midnight gives a whole number of days.
    const double day_2008_01_12 = static_cast<double>(MillisecondsOf(Moment{2008, 1, 12})) / 86'400'000;
    // 14:06:07 is added as its fraction of a day, 50,767 / 86,400.
    EXPECT_EQ(FormatStamp(day_2008_01_12 + (14 * 3600 + 6 * 60 + 7) / 86400.0), "2008/01/12 14:06:07");
    EXPECT_EQ(FormatStamp(0), "1899/12/30 00:00:00");
    // Negative values are read linearly: -1.5 is a day and a half before the 1899/12/30 midnight.
    EXPECT_EQ(FormatStamp(-1.5), "1899/12/28 12:00:00");
    // Within half a millisecond of midnight belongs to the next day.
    EXPECT_EQ(FormatStamp(day_2008_01_12 + 1 - 0.4 / 86'400'000), "2008/01/13 00:00:00");
    // Milliseconds are not written, nor rounded into the seconds.
    EXPECT_EQ(FormatStamp(*ReadStamp("2008/12/31 23:59:59.999", kYear)), "2008/12/31 23:59:59");
    // Round trips through ReadStamp must give back the exact text, including a date in the 2100s.
    for (const char* stamp : {"2008/01/02 03:04:05", "1958/12/31 23:59:59", "2100/03/01 00:00:00"}) {
        EXPECT_EQ(FormatStamp(*ReadStamp(stamp, kYear)), stamp);
    }
}

// Three-letter month names, in any case, become two-digit numbers wherever they occur, even inside
// longer words. The byte after a lead byte is never taken as the start of a name.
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

using test::ScopedTimeZone;

// Chooses which converter Convert calls for a row of the zone table.
enum class DateKind { Header, PubDate, W3c };

struct ZoneCase {
    const char* zone;  // the machine's time zone
    DateKind kind;
    const char* text;
    const char* expected;  // HeaderDateToStamp or FeedDateToText
    bool python_reads_it;  // email.utils or datetime.fromisoformat give a second opinion
};

// Zone names are in time-zone database form; each row sets its own.
const char* const kTokyo = "Asia/Tokyo";
const char* const kUtc = "UTC";
const char* const kNewYork = "America/New_York";

// Every row gives the whole stamp or text. On a machine in Japan GMT is nine hours
// behind; a date without a zone stays as written on every machine.
const ZoneCase kZoneCases[] = {
    // Last-Modified headers
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 05:06:07 gmt", "2008/01/12 14:06:07", true},
    {kTokyo, DateKind::Header, "Sat, 12 Jan 2008 20:30:00 GMT", "2008/01/13 05:30:00", true},
    {kTokyo, DateKind::Header, "mon, 31 dec 2007 20:30:00 gmt", "2008/01/01 05:30:00", true},
    {kTokyo, DateKind::Header, "sun, 12 oct 2008 05:06:07 +0900", "2008/10/12 05:06:07", true},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 05:06:07 -0500", "2008/01/12 19:06:07", true},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 05:06:07 utc", "2008/01/12 14:06:07", true},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 05:06:07 ut", "2008/01/12 14:06:07", true},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 05:06:07 est", "2008/01/12 19:06:07", true},
    {kTokyo, DateKind::Header, "sat, 12 jul 2008 05:06:07 pdt", "2008/07/12 21:06:07", true},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 05:06:07 jst", "2008/01/12 05:06:07", false},
    {kTokyo, DateKind::Header, "sat, 12 jan 08 05:06:07 gmt", "2008/01/12 14:06:07", false},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008", "2008/01/12 00:00:00", false},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 05:06:07", "2008/01/12 05:06:07", false},
    {kTokyo, DateKind::Header, "sat, 12 jan 2008 gmt", "", false},
    {kTokyo, DateKind::Header, "12 jan 2008 05:06:07 gmt", "2008/01/12 14:06:07", true},
    // The older HTTP forms are GMT by definition.
    {kTokyo, DateKind::Header, "saturday, 12-jan-08 05:06:07 gmt", "2008/01/12 14:06:07", false},
    {kTokyo, DateKind::Header, "sat jan 12 05:06:07 2008", "2008/01/12 14:06:07", false},
    {kTokyo, DateKind::Header, "Sat Jan  2 05:06:07 2008", "2008/01/02 14:06:07", false},
    {kTokyo, DateKind::Header, "", "", false},
    {kTokyo, DateKind::Header, "http/1.1 200 ok", "", false},
    {kTokyo, DateKind::Header, "fri, 29 feb 2007 05:06:07 gmt", "", false},
    {kTokyo, DateKind::Header, "sat, 30 dec 1899 00:00:00", "", false},  // the value 0 means no date
    {kUtc, DateKind::Header, "sat, 12 jan 2008 05:06:07 gmt", "2008/01/12 05:06:07", true},
    {kUtc, DateKind::Header, "sun, 12 oct 2008 05:06:07 +0900", "2008/10/11 20:06:07", true},
    {kNewYork, DateKind::Header, "sat, 12 jul 2008 05:06:07 gmt", "2008/07/12 01:06:07", true},
    // RSS 2.0 pubDate: WordPress writes +0000, others GMT or their own offset.
    {kTokyo, DateKind::PubDate, "Sat, 12 Jan 2008 05:06:07 +0000", "2008/01/12 14:06:07", true},
    {kTokyo, DateKind::PubDate, "sat, 12 jan 2008 05:06:07 +0900", "2008/01/12 05:06:07", true},
    {kTokyo, DateKind::PubDate, "sat, 12 jan 2008 05:06:07 gmt", "2008/01/12 14:06:07", true},
    {kTokyo, DateKind::PubDate, "tue, 01 jul 2008 00:00:00 gmt", "2008/07/01 09:00:00", true},
    {kTokyo, DateKind::PubDate, "12 jan 2008 05:06:07 +0900", "2008/01/12 05:06:07", true},
    {kTokyo, DateKind::PubDate, "Saturday, 12 January 2008 05:06:07 +0000", "2008/01/12 14:06:07", false},
    {kTokyo, DateKind::PubDate, "Fri, 12 Sep 2008 23:30:00 -05:00", "2008/09/13 13:30:00", false},
    {kTokyo, DateKind::PubDate, "Sat, 12 Jan 2008 05:06:07.250 GMT", "2008/01/12 14:06:07", false},
    {kTokyo, DateKind::PubDate, "sat, 12 jan 2008 05:06:07", "2008/01/12 05:06:07", false},
    {kTokyo, DateKind::PubDate, "sat, 12 jan 2008", "2008/01/12 ", false},
    {kUtc, DateKind::PubDate, "Sat, 12 Jan 2008 05:06:07 +0900", "2008/01/11 20:06:07", true},
    // Each form found in the other's element.
    {kTokyo, DateKind::PubDate, "2008-01-12T05:06:07Z", "2008/01/12 14:06:07", false},
    {kTokyo, DateKind::PubDate, "2008-01-12T05:06:07", "2008/01/12 05:06:07", false},
    {kTokyo, DateKind::W3c, "Sat, 12 Jan 2008 05:06:07 GMT", "2008/01/12 14:06:07", false},
    // dc:date of RSS 1.0 and Atom's W3C dates (Hugo writes Z).
    {kTokyo, DateKind::W3c, "2008-01-12t05:06:07+09:00", "2008/01/12 05:06:07", true},
    {kTokyo, DateKind::W3c, "2008-01-12T05:06:07Z", "2008/01/12 14:06:07", true},
    {kTokyo, DateKind::W3c, "2008-01-12T05:06:07.123+09:00", "2008/01/12 05:06:07", true},
    {kTokyo, DateKind::W3c, "2008-01-12T05:06:07.123456Z", "2008/01/12 14:06:07", true},
    {kTokyo, DateKind::W3c, "2008-01-12t05:06:07-05:00", "2008/01/12 19:06:07", true},
    {kTokyo, DateKind::W3c, "2008-01-12T20:06+00:00", "2008/01/13 05:06:00", true},
    {kTokyo, DateKind::W3c, "2008-01-12", "2008/01/12", false},
    {kTokyo, DateKind::W3c, "2008-01-12T05:06:07", "2008/01/12 05:06:07", false},
    {kTokyo, DateKind::W3c, " 2008-01-12t05:06 ", "2008/01/12 05:06", false},
    {kUtc, DateKind::W3c, "2008-01-12T05:06:07+09:00", "2008/01/11 20:06:07", true},
    {kNewYork, DateKind::W3c, "2008-01-12T05:06:07Z", "2008/01/12 00:06:07", true},
};

// Header rows go to HeaderDateToStamp. The two feed kinds share FeedDateToText, whose flag is true
// for the pubDate form. The last return is reached only by a value outside the enum.
std::string Convert(const ZoneCase& c) {
    switch (c.kind) {
        case DateKind::Header:
            return HeaderDateToStamp(c.text, kYear);
        case DateKind::PubDate:
            return FeedDateToText(c.text, true, kYear);
        case DateKind::W3c:
            return FeedDateToText(c.text, false, kYear);
    }
    return {};
}

// The zone is set before each conversion, because the expected text is local time. For example, in
// Tokyo "05:06:07 gmt" becomes 14:06:07.
TEST(DateParsing, DatesWithZonesMeanTheSameInstant) {
    for (const ZoneCase& c : kZoneCases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.text);
        const ScopedTimeZone zone(c.zone);
        EXPECT_EQ(Convert(c), c.expected);
    }
}

// Python's email.utils and datetime read the same dates on their own.
TEST(DateParsing, PythonReadsTheSameInstants) {
    // Arguments follow the script path in triples of zone, form and text. The script must answer
    // each triple with one line, in the same order as the rows pushed here.
    std::vector<std::string> argv = {ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/date_oracle.py"};
    std::vector<const ZoneCase*> rows;
    for (const ZoneCase& c : kZoneCases) {
        if (!c.python_reads_it) continue;
        rows.push_back(&c);
        argv.push_back(c.zone);
        // Header and pubDate rows use the same rfc822 form in the script.
        argv.push_back(c.kind == DateKind::W3c ? "w3c" : "rfc822");
        argv.push_back(c.text);
    }
    test::ChildProcess python(argv);
    for (const ZoneCase* c : rows) {
        SCOPED_TRACE(std::string(c->zone) + " " + c->text);
        // A missing line, meaning the script ended early or passed 20 seconds, stops the test
        // instead of comparing against nothing.
        const auto line = python.ReadLine(std::chrono::seconds(20));
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c->expected);
    }
}

// The readers the update probe compares feed dates with.
TEST(DateParsing, FeedDateValues) {
    // Tokyo is fixed so that Z times come out nine hours later in local time.
    const ScopedTimeZone zone(kTokyo);
    // Partial W3C dates fill a missing month or day with 1 and a missing time with midnight. A
    // zone offset must be written as hh:mm.
    const std::pair<const char*, std::optional<Moment>> w3c[] = {
        {"2008-01-12T05:06:07Z", Moment{2008, 1, 12, 14, 6, 7}},
        {"2008-01-12T05:06:07.25+09:00", Moment{2008, 1, 12, 5, 6, 7, 250}},
        {"2008-01-12", Moment{2008, 1, 12}},
        {"2008-01", Moment{2008, 1, 1}},
        {"2008", Moment{2008, 1, 1}},
        {"2008-02-30", std::nullopt},
        {"2008-01-12T25:00Z", std::nullopt},
        {"2008-01-12T05:06:07+9", std::nullopt},
        {"Sat, 12 Jan 2008", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : w3c) {
        SCOPED_TRACE(text);
        const auto value = ReadW3cDate(text);
        ASSERT_EQ(value.has_value(), expected.has_value());
        if (value) {
            EXPECT_EQ(MillisecondsOf(*value), MillisecondsOf(*expected));
        }
    }
    const auto pub = ReadInternetDate("Sat, 12 Jan 2008 05:06:07 +0000", kYear);
    ASSERT_TRUE(pub.has_value());
    EXPECT_EQ(MillisecondsOf(*pub), MillisecondsOf(Moment{2008, 1, 12, 14, 6, 7}));
    // ReadInternetDate refuses the W3C form, although FeedDateToText accepts either form in either
    // element.
    EXPECT_FALSE(ReadInternetDate("2008-01-12T05:06:07Z", kYear).has_value());
}

// Runs of digits longer than any date field are refused, not read into an overflowing
// number (found by fuzzing the header dates).
TEST(DateParsing, LastModifiedOfAHeaderBlock) {
    // In this POSIX TZ string the sign is inverted, so "JST-9" is nine hours ahead of UTC.
    test::ScopedTimeZone zone("JST-9");
    struct Row {
        const char* headers;
        const char* expected;
    };
    // The header name matches in any case. A Date header alone or an unreadable Last-Modified
    // value gives an empty stamp.
    const Row rows[] = {
        {"HTTP/1.1 200 OK\r\nLast-Modified: Sat, 12 Jan 2008 05:06:07 GMT\r\n\r\n", "2008/01/12 14:06:07"},
        {"HTTP/1.1 200 OK\r\nLAST-MODIFIED: SAT, 12 JAN 2008 05:06:07 GMT\r\n\r\n", "2008/01/12 14:06:07"},
        {"HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\nlast-modified: Sat, 12 Jan 2008 20:30:00 GMT\r\n\r\n",
         "2008/01/13 05:30:00"},
        {"HTTP/1.1 200 OK\r\nDate: Sat, 12 Jan 2008 05:06:07 GMT\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nLast-Modified: yesterday\r\n\r\n", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(LastModifiedStamp(row.headers, 2008), row.expected) << row.headers;
}

// A local stamp is written back as GMT. Under JST-9, 14:06:07 becomes 05:06:07, and 08:00 on 1
// January falls on the previous day and year.
TEST(DateParsing, IfModifiedSinceIsTheLastPingInGmt) {
    {
        test::ScopedTimeZone zone("JST-9");
        EXPECT_EQ(HttpDateOfStamp("2008/01/12 14:06:07", 2008), "Sat, 12 Jan 2008 05:06:07 GMT");
        EXPECT_EQ(HttpDateOfStamp("2008/01/01 08:00:00", 2008), "Mon, 31 Dec 2007 23:00:00 GMT");
        EXPECT_EQ(HttpDateOfStamp("", 2008), "");
        EXPECT_EQ(HttpDateOfStamp("12:00", 2008), "");  // a time alone has no day
    }
    // The inner zone has been restored at its brace before UTC0 is set, and with no offset the
    // stamp keeps its time.
    test::ScopedTimeZone zone("UTC0");
    EXPECT_EQ(HttpDateOfStamp("2008/01/12 14:06:07", 2008), "Sat, 12 Jan 2008 14:06:07 GMT");
}

// Each text holds a digit run longer than any field, which must be refused outright rather than
// parsed into an overflowing number.
TEST(DateParsing, OverlongNumbersAreRefused) {
    EXPECT_EQ(HeaderDateToStamp("dec, 1444444444444 Jav 2008 04:0+0Sat,", 2008), "");
    EXPECT_EQ(HeaderDateToStamp("Sat, 99999999999999999999 May 2008 10:00:00 GMT", 2008), "");
    EXPECT_EQ(ReadStamp("2008/99999999999999999999/01", 2008), std::nullopt);
}

// CurrentDateTime is local time in the same day-count form, so formatting and reading it back
// stays within about a second.
TEST(DateParsing, CurrentTimeIsLocalAndDated) {
    const double now = CurrentDateTime();
    const auto read = ReadStamp(FormatStamp(now));
    ASSERT_TRUE(read.has_value());
    // Same second, give or take the stamp dropping milliseconds and a tick of the clock.
    EXPECT_NEAR(*read, now, 2.0 / 86400);
    // The first four characters of a stamp are its year.
    EXPECT_EQ(FormatStamp(now).substr(0, 4), std::to_string(CurrentYear()));
}

}  // namespace
}  // namespace zq
