#include "ping/send_log.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

TEST(SendLog, LineFormsAreExact) {
    const std::string t = "2026/12/16 09:05:07";
    const std::string name = Sjis("日記");
    struct Row {
        std::string line, expected_utf8;
    };
    const Row rows[] = {
        {PingStartLine(t, "http://p/rpc", 12), "[2026/12/16 09:05:07]:SendPing... http://p/rpc(12) "},
        {PingSuccessLine(t, name, "http://p/rpc", "Thanks"),
         "[2026/12/16 09:05:07] : Ping送信成功しました(日記:http://p/rpc) ....Thanks"},
        {PingFailureLine(t, name, "http://p/rpc", "bad", "<x>bad</x>"),
         "[2026/12/16 09:05:07] : Ping送信失敗しました(日記:http://p/rpc)....<bad><x>bad</x>"},
        {PingFailureLogLine(t, "Blog", "p", "", ""), "[2026/12/16 09:05:07] : (Blog ⇒ p)<>"},
        {PingCompletionLine(t), "[2026/12/16 09:05:07] : Ping送信完了しました...\r\n"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.line, Sjis(r.expected_utf8)) << r.expected_utf8;
    // The arrow is the double-byte 0x81 0xCB with one space on each side.
    EXPECT_NE(PingFailureLogLine(t, "B", "p", "", "").find(" \x81\xCB p"), std::string::npos);
}

TEST(SendLog, FailureLogKeepsEveryByte) {
    using namespace std::string_literals;
    test::TempDir dir;
    const std::string path = dir.File(kFailureLogFileName);
    // Every byte value, a NUL in the middle of a line, every kind of line break, and a
    // double-byte character whose second half is a backslash.
    std::string bytes = Sjis("[2026/12/16] : (日記 ⇒ p)<x>") + "\0\r\na\0b\r\nc\rd\ne"s + Sjis("ソ");
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    test::WriteBytes(path, bytes);
    const auto loaded = LoadFailureLog(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, bytes);
    std::string error;
    ASSERT_TRUE(SaveFailureLog(path, *loaded + "next"s, &error)) << error;
    EXPECT_EQ(test::ReadBytes(path), bytes + "next");
    EXPECT_FALSE(LoadFailureLog(dir.File("missing"), &error).has_value());
    EXPECT_NE(error.find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace zq
