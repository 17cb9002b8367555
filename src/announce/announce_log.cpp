/*
 * Builds the send-log and failure-log lines of announcements by concatenating the stamp, channel,
 * site name, destination and message. Each fixed phrase is passed through Sjis once, on its
 * function's first call, and kept in a function-local static. AnnounceVerdictLine picks the
 * success, pending or failure form from the verdict's outcome.
 */
#include "announce/announce_log.h"

#include "platform/code_page.h"

namespace zq {

std::string AnnounceStartLine(const std::string& t, const std::string& channel,
                              const std::string& destination, int waiting) {
    // waiting is printed in parentheses right after the destination, e.g. destination "x" with 3
    // gives "x(3) "; the trailing space is part of the line.
    return "[" + t + "]:Send" + channel + "... " + destination + "(" + std::to_string(waiting) + ") ";
}

std::string AnnounceSuccessLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const std::string& message) {
    static const std::string sent = Sjis("送信成功しました");
    return "[" + t + "] : " + channel + sent + "(" + name + ":" + destination + ") ...." + message;
}

std::string AnnouncePendingLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const std::string& message) {
    static const std::string sent = Sjis("送信成功しました");
    // Unlike the success line, there is no space before the dots and the message sits in angle
    // brackets.
    return "[" + t + "] : " + channel + sent + "(" + name + ":" + destination + ")....<" + message + ">";
}

std::string AnnounceFailureLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const std::string& message,
                                const std::string& reply) {
    static const std::string failed = Sjis("送信失敗しました");
    return "[" + t + "] : " + channel + failed + "(" + name + ":" + destination + ")....<" + message + ">" +
           reply;
}

std::string AnnounceFailureLogLine(const std::string& t, const std::string& channel, const std::string& name,
                                   const std::string& destination, const std::string& message,
                                   const std::string& reply) {
    static const std::string arrow = Sjis(" ⇒ ");
    // The reply follows the bracketed reason directly, with no separator.
    return "[" + t + "] : (" + name + arrow + channel + " " + destination + ")<" + message + ">" + reply;
}

std::string AnnounceVerdictLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const AnnounceVerdict& verdict) {
    switch (verdict.outcome) {
        case AnnounceOutcome::Done:
            return AnnounceSuccessLine(t, channel, name, destination, verdict.message);
        case AnnounceOutcome::Pending:
            return AnnouncePendingLine(t, channel, name, destination, verdict.message);
        // Failed and RetryLater leave the switch; an outcome that matches no case also reaches the
        // failure line below.
        case AnnounceOutcome::Failed:
        case AnnounceOutcome::RetryLater:
            break;
    }
    // Only the failure form carries verdict.reply.
    return AnnounceFailureLine(t, channel, name, destination, verdict.message, verdict.reply);
}

}  // namespace zq
