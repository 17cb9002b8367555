#pragma once

// The lines the sender writes to the send log, the failure log and the status bar.
// T is the stamp "yyyy/mm/dd hh:mm:ss" of the moment the line is made.

#include <optional>
#include <string>
#include <string_view>

#include "platform/data_folder.h"  // kFailureLogFileName

namespace zq {

std::string PingStartLine(const std::string& t, const std::string& ping_url, int waiting);
std::string PingSuccessLine(const std::string& t, const std::string& site_name, const std::string& ping_url,
                            const std::string& message);
std::string PingFailureLine(const std::string& t, const std::string& site_name, const std::string& ping_url,
                            const std::string& message, const std::string& reply);
std::string PingFailureLogLine(const std::string& t, const std::string& site_name,
                               const std::string& ping_url, const std::string& message,
                               const std::string& reply);
// Carries its own CR LF, so in the send log an empty line follows it.
std::string PingCompletionLine(const std::string& t);

// The failure log's text, every byte of the file as it is: unlike the text file reader,
// a NUL byte (which a damaged or hand-edited log may hold) does not end it, so saving it
// again loses nothing after it. Nothing when the file cannot be read; error (when given)
// receives the reason.
std::optional<std::string> LoadFailureLog(const std::string& path, std::string* error = nullptr);

// Replaces the failure log by text, byte for byte, atomically; false with the reason.
bool SaveFailureLog(const std::string& path, std::string_view text, std::string* error = nullptr);

}  // namespace zq
