/*
 * Turns the program's CP932 texts into UTF-8 for the terminal: results go to standard output,
 * flushed on each call, while errors, progress and the overwritten status line go to standard
 * error, the last two only when it is a terminal. JsonUtf8 escapes only quotes, backslashes and
 * control bytes for a JSON string literal, so multibyte UTF-8 passes through unchanged; JsonText
 * and SiteJson build on it.
 */
#include "cli/cli_output.h"

#include <unistd.h>

#include <cstdio>

#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq::cli {

void Output::Line(std::string_view cp932) const {
    const std::string line = StoredCp932ToUtf8(cp932) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Output::Raw(std::string_view utf8) const {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void Output::Error(std::string_view utf8_message) const {
    std::fprintf(stderr, "tavimora-cli: %.*s\n", static_cast<int>(utf8_message.size()), utf8_message.data());
    // The JSON form follows on standard output, so a script that reads only that stream still gets
    // the error as a document.
    if (json_) Raw("{\"error\":" + JsonUtf8(utf8_message) + "}\n");
}

void Output::Progress(std::string_view cp932) const {
    // Asked once per process and per function, so a redirected standard error gets no progress
    // lines at all.
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (!terminal) return;
    const std::string line = StoredCp932ToUtf8(cp932) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void Output::StatusLine(std::string_view cp932) const {
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (!terminal) return;
    // Back to the line's start and clear it, so a shorter text leaves nothing behind.
    const std::string line = "\r\x1b[K" + StoredCp932ToUtf8(cp932);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string JsonText(std::string_view cp932) {
    return JsonUtf8(StoredCp932ToUtf8(cp932));
}

std::string JsonUtf8(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace zq::cli

namespace zq::cli {

std::string SiteJson(const SiteRecord& s) {
    return "{\"title\":" + JsonText(s.Title) + ",\"url\":" + JsonText(s.Url) +
           ",\"lastPing\":" + JsonText(s.LastPing) + ",\"registered\":" + JsonText(s.Registered) +
           ",\"lastUpdate\":" + JsonText(s.LastUpdate) + ",\"category\":" + JsonText(s.Category) +
           ",\"rssUrl\":" + JsonText(s.RssUrl) + ",\"headDate\":" + JsonText(s.HeadDate) +
           ",\"headCheck\":" + JsonText(s.HeadCheck) + "}";
}

}  // namespace zq::cli
