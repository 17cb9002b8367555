#pragma once

// Downloads of pages and feeds. The bytes come back as they are; converting them into
// CP932 is jcode's job.

#include <functional>
#include <string>
#include <string_view>

namespace zq {

// Polled during a download; true ends it early, keeping what was read.
using StopTest = std::function<bool()>;

// Fetches url (http or https only) with a GET that no cache may answer. True when the
// server answered, whatever the status (an error page is a body like any other); body
// then holds up to 16 MiB of the response body. A stop also gives true, with the part
// read so far, and so does a server that closes or falls silent before the end of the
// body it announced.
bool FetchUrl(std::string& body, std::string_view url, const StopTest& stop = {});

// The body of url as text with CR LF line ends (also after the last line), up to its
// first zero byte; "<取得できませんでした>" when FetchUrl fails.
std::string FetchPageText(std::string_view url, const StopTest& stop = {});

// The fixed text FetchPageText gives for a page it could not fetch.
const std::string& FetchFailedText();

// Bytes split at CR, LF or CR LF and joined again with CR LF after every line, up to
// the first zero byte. Works in the buffer it is given: move a large body in.
std::string ToCrLfLines(std::string bytes);

}  // namespace zq
