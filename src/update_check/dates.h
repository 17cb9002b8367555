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
// current_year. nullopt when the text cannot be read.
std::optional<double> ReadStamp(std::string_view text, int current_year);
std::optional<double> ReadStamp(std::string_view text);

std::string FormatStamp(double value);

// Replaces the English month abbreviations by their two-digit numbers, in any letter case.
std::string MonthNamesToNumbers(std::string_view text);

// The lower-cased value of a Last-Modified header as a stamp, shifted by nine hours to
// Japan time when it is in GMT; the empty text when it cannot be read.
std::string HeaderDateToStamp(std::string_view value, int current_year);
std::string HeaderDateToStamp(std::string_view value);

// The lower-cased content of a feed's date element (pubDate when pub_date_mode, else
// dc:date) as a year-first text, kept as written: no zone shift, no reformatting.
std::string FeedDateToText(std::string_view content, bool pub_date_mode);

}  // namespace zq
