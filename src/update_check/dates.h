#pragma once

// Dates of the update check. A date-time value counts days since 1899-12-30 00:00 with
// the time of day as the fraction; 0 stands for a missing date. A stamp is the text
// "yyyy/mm/dd hh:mm:ss" in local time.

#include <optional>
#include <string>
#include <string_view>

namespace zq {

// The current local time as a date-time value, and its year.
double CurrentDateTime();
int CurrentYear();

// Reads a year-first date text with an optional time ("2008/1/2 3:4", "08/01/02",
// "1/2", or a time alone, which gives a value below 1). Text after the time is ignored.
// One- and two-digit years fall into the hundred years that start 50 years before
// current_year. A fraction of a second may have any number of digits; milliseconds are
// kept. nullopt when the text cannot be read.
std::optional<double> ReadStamp(std::string_view text, int current_year);
std::optional<double> ReadStamp(std::string_view text);

std::string FormatStamp(double value);

// Replaces the English month abbreviations by their two-digit numbers, in any letter case.
std::string MonthNamesToNumbers(std::string_view text);

// A Last-Modified header value (any case) as a stamp. The RFC 1123 and RFC 822 forms
// (day name optional, full month names read), RFC 850 and asctime are read; a date that
// names its zone (GMT, UT, UTC, Z, JST, EST...PDT, +0900, -05:00; RFC 850 and asctime
// are always GMT) is shifted to the machine's local time, one without a zone stays as
// written. The empty text when it cannot be read.
std::string HeaderDateToStamp(std::string_view value, int current_year);
std::string HeaderDateToStamp(std::string_view value);

// The Last-Modified of a raw header block (status line first) as a stamp, the empty
// text when there is none or it cannot be read.
std::string LastModifiedStamp(std::string_view raw_headers, int current_year);

// The value of If-Modified-Since for a local stamp ("Sat, 12 Jan 2008 05:06:07 GMT"), or
// the empty text when the stamp cannot be read.
std::string HttpDateOfStamp(std::string_view stamp, int current_year);

// The content of a feed's date element (pubDate when pub_date_mode, else dc:date or
// any W3C date-time; each form is also read in the other's element) as a year-first
// text. A date that names its zone becomes the stamp of the same moment in local time;
// one without stays as written ("2008/01/12", "2008/01/12 05:06:07.123"). Unreadable
// content comes back in the old normalised form, which ReadStamp then refuses.
std::string FeedDateToText(std::string_view content, bool pub_date_mode, int current_year);
std::string FeedDateToText(std::string_view content, bool pub_date_mode);

// Date-time values read straight from a feed's dates, for comparing them, with the
// zone rules above. ReadW3cDate takes the W3C/RFC 3339 form of Atom's <updated> and
// <published> and of dc:date ("2008-01-12T05:06:07.123Z", "2008-01-12", "2008");
// ReadInternetDate the RFC 822 family of pubDate and HTTP headers. nullopt when the
// text is not such a date.
std::optional<double> ReadW3cDate(std::string_view text);
std::optional<double> ReadInternetDate(std::string_view text, int current_year);
std::optional<double> ReadInternetDate(std::string_view text);

}  // namespace zq
