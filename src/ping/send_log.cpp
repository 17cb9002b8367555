/*
 * Formats the send log's start, success, failure and completion lines and the failure log's lines,
 * each led by a bracketed time stamp. It also reads and writes the failure log file. The CP932
 * phrases are converted once, into function-local statics.
 */
#include "ping/send_log.h"

#include "platform/atomic_file.h"
#include "platform/code_page.h"

namespace zq {

std::string PingStartLine(const std::string& t, const std::string& ping_url, int waiting) {
    // The start line ends with a space, and the waiting count appears in parentheses after the
    // ping URL.
    return "[" + t + "]:SendPing... " + ping_url + "(" + std::to_string(waiting) + ") ";
}

std::string PingSuccessLine(const std::string& t, const std::string& site_name, const std::string& ping_url,
                            const std::string& message) {
    static const std::string sent = Sjis("Ping送信成功しました");
    return "[" + t + "] : " + sent + "(" + site_name + ":" + ping_url + ") ...." + message;
}

std::string PingFailureLine(const std::string& t, const std::string& site_name, const std::string& ping_url,
                            const std::string& message, const std::string& reply) {
    static const std::string failed = Sjis("Ping送信失敗しました");
    // The message goes between angle brackets, and the reply follows it as given.
    return "[" + t + "] : " + failed + "(" + site_name + ":" + ping_url + ")....<" + message + ">" + reply;
}

std::string PingFailureLogLine(const std::string& t, const std::string& site_name,
                               const std::string& ping_url, const std::string& message,
                               const std::string& reply) {
    static const std::string arrow = Sjis(" ⇒ ");
    return "[" + t + "] : (" + site_name + arrow + ping_url + ")<" + message + ">" + reply;
}

std::string PingCompletionLine(const std::string& t) {
    static const std::string done = Sjis("] : Ping送信完了しました...");
    // Only the completion line ends with CR LF.
    return "[" + t + done + "\r\n";
}

std::optional<std::string> LoadFailureLog(const std::string& path, std::string* error) {
    std::string bytes;
    // The bytes come back unchanged; on a failed read the result is nullopt, with error as
    // ReadWholeFile left it.
    if (!ReadWholeFile(path, bytes, error)) return std::nullopt;
    return bytes;
}

bool SaveFailureLog(const std::string& path, std::string_view text, std::string* error) {
    return WriteFileAtomically(path, text, error);
}

}  // namespace zq
