/*
 * Checks the fixed wording of announcement log lines and the encoders applied to text sent out or
 * shown. Each line builder takes a timestamp, a channel, a site title and a destination. The
 * expected lines are built with Sjis because the log text is CP932.
 */
#include "announce/announce_log.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/wire_url.h"

namespace zq {
namespace {

const std::string kT = "2026/12/16 21:00:00";

// A success puts its message after "....". A pending or failed announcement wraps it in angle
// brackets, and a failure appends the reply after that. The failure-log form has only the reason
// and the reply.
TEST(AnnounceLog, LineForms) {
    const std::string name = Sjis("題名");
    EXPECT_EQ(AnnounceStartLine(kT, kIndexNowChannel, "https://api.indexnow.org/indexnow", 3),
              "[2026/12/16 21:00:00]:SendIndexNow... https://api.indexnow.org/indexnow(3) ");
    EXPECT_EQ(AnnounceSuccessLine(kT, kWebSubChannel, name, "https://hub.example/", "204 OK"),
              Sjis("[2026/12/16 21:00:00] : WebSub送信成功しました(題名:https://hub.example/) ....204 OK"));
    EXPECT_EQ(AnnouncePendingLine(kT, kIndexNowChannel, name, "URL", Sjis("202 確認待ち")),
              Sjis("[2026/12/16 21:00:00] : IndexNow送信成功しました(題名:URL)....<202 確認待ち>"));
    EXPECT_EQ(AnnounceFailureLine(kT, kIndexNowChannel, name, "URL", "HTTP 500", "oops"),
              Sjis("[2026/12/16 21:00:00] : IndexNow送信失敗しました(題名:URL)....<HTTP 500>oops"));
    EXPECT_EQ(AnnounceFailureLogLine(kT, kWebSubChannel, name, "https://hub.example/", "reason", ""),
              Sjis("[2026/12/16 21:00:00] : (題名 ⇒ WebSub https://hub.example/)<reason>"));
}

// Done maps to the success form and Pending to the bracketed success form. Failed and RetryLater
// share the failure form, with the reply "r" appended.
TEST(AnnounceLog, VerdictLines) {
    struct Case {
        AnnounceOutcome outcome;
        std::string line;
    };
    const Case cases[] = {
        {AnnounceOutcome::Done, Sjis("[2026/12/16 21:00:00] : IndexNow送信成功しました(s:e) ....m")},
        {AnnounceOutcome::Pending, Sjis("[2026/12/16 21:00:00] : IndexNow送信成功しました(s:e)....<m>")},
        {AnnounceOutcome::Failed, Sjis("[2026/12/16 21:00:00] : IndexNow送信失敗しました(s:e)....<m>r")},
        {AnnounceOutcome::RetryLater, Sjis("[2026/12/16 21:00:00] : IndexNow送信失敗しました(s:e)....<m>r")},
    };
    for (const Case& c : cases) {
        AnnounceVerdict verdict;
        verdict.outcome = c.outcome;
        verdict.message = "m";
        verdict.reply = "r";
        EXPECT_EQ(AnnounceVerdictLine(kT, kIndexNowChannel, "s", "e", verdict), c.line);
    }
}

TEST(AnnounceReply, TextsThatGoOut) {
    // The host in its IDNA form: a receiver compares and resolves that one.
    EXPECT_EQ(WireUrl(Sjis("https://例え.jp/記事 1?q=値")),
              "https://xn--r8jz45g.jp/%E8%A8%98%E4%BA%8B%201?q=%E5%80%A4");
    // Already escaped text passes unchanged, so "%20" is not encoded twice.
    EXPECT_EQ(WireUrl("https://a.example/x?a=1&b=%20"), "https://a.example/x?a=1&b=%20");
    // Letters, digits and "~_.-" stay; space, "&", "=" and "/" are percent-encoded.
    EXPECT_EQ(FormEncode("a b&c=d/~_.-"), "a%20b%26c%3Dd%2F~_.-");
    EXPECT_EQ(JsonEscape("q\"b\\\n\x01"), "q\\\"b\\\\\\u000A\\u0001");
    // Each of CR, LF and tab becomes one space, so "\r\n" turns into two spaces.
    EXPECT_EQ(ReplyText("line 1\r\nline\t2"), "line 1  line 2");
    // The non-text bytes are dropped and the space left in front is trimmed.
    EXPECT_EQ(ReplyText("\xff\xfe ok"), "ok");
    // Replies over 200 characters are cut to 200 and marked with "...".
    EXPECT_EQ(ReplyText(std::string(300, 'x')), std::string(200, 'x') + "...");
}

}  // namespace
}  // namespace zq
