#pragma once

// What the command line prints: texts of the program (CP932 inside) in UTF-8 on the
// terminal, as plain lines or as JSON for scripts.

#include <string>
#include <string_view>

#include "catalogue/site_record.h"

namespace zq::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // some server refused or could not be reached
inline constexpr int kExitUsage = 2;   // a usage or data error: nothing was sent
// The data folder is held by the window or another command: nothing was done, try later
// (sysexits.h's EX_TEMPFAIL, so that schedulers can tell it from a failure).
inline constexpr int kExitBusy = 75;

class Output final {
public:
    explicit Output(bool json) : json_(json) {}
    bool json() const { return json_; }

    // A CP932 line on standard output in UTF-8, flushed at once so that a script reading
    // the pipe sees each verdict as it comes.
    void Line(std::string_view cp932) const;
    // UTF-8 text on standard output as it stands (JSON documents).
    void Raw(std::string_view utf8) const;
    // A message on standard error; with JSON also {"error": message} on standard output.
    void Error(std::string_view utf8_message) const;
    // A progress line on standard error, only when that is a terminal.
    void Progress(std::string_view cp932) const;
    // The status of a long run on standard error, each text over the last one, only when
    // that is a terminal; the empty text clears it.
    void StatusLine(std::string_view cp932) const;

private:
    bool json_;
};

// A JSON string literal, quotes included, of a CP932 text.
std::string JsonText(std::string_view cp932);
// A JSON string literal of a UTF-8 text.
std::string JsonUtf8(std::string_view utf8);
// A site's fields as a JSON object, named as in the catalogue's record.
std::string SiteJson(const SiteRecord& s);

}  // namespace zq::cli
