// Characters CP932 lacks, kept in the program's CP932 text as numeric character
// references: what a user types, the bytes stored, what the widgets and the terminal show,
// and what a ping sends; old texts read as before; pages and feeds read into the same form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/html_scrape.h"
#include "core/text/jcode.h"
#include "core/text/markup.h"
#include "ping/xmlrpc_ping.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

const std::string kHead =
    "<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>weblogUpdates.ping</methodName><params>"
    "<param><value>";
const std::string kTail = "</value></param><param><value>u</value></param></params></methodCall>";

TEST(KeptCharacters, TypedStoredShownAndSent) {
    struct Row {
        const char* label;
        std::string typed;   // UTF-8, as a widget or the terminal gives it
        std::string stored;  // CP932, as the catalogue and the logs hold it
        std::string sent;    // the name in the UTF-8 ping document
    };
    const Row rows[] = {
        {"heart and emoji", "猫と暮らす♡日々のこと 🐱",
         Sjis("猫と暮らす") + "&#9825;" + Sjis("日々のこと ") + "&#128049;", "猫と暮らす♡日々のこと 🐱"},
        {"Hangul beside Japanese", "日한本", Sjis("日") + "&#54620;" + Sjis("本"), "日한本"},
        {"a character CP932 holds stays itself", "あ♡", Sjis("あ") + "&#9825;", "あ♡"},
        {"typed reference is escaped", "&#9825;", "&#38;#9825;", "&amp;#9825;"},
        {"typed escape is escaped again", "&#38;#9825;", "&#38;#38;#9825;", "&amp;#38;#9825;"},
        {"reference right after an ampersand", "&&#128049;", "&&#38;#128049;", "&amp;&amp;#128049;"},
        {"character then typed reference", "♡&#9825;", "&#9825;&#38;#9825;", "♡&amp;#9825;"},
        // Nothing else is read back, so nothing else is escaped: the bytes are as before.
        {"reference of a character CP932 holds", "&#12354;", "&#12354;", "&amp;#12354;"},
        {"hexadecimal, leading zero, no semicolon", "&#x2661; &#09825; &#9825", "&#x2661; &#09825; &#9825",
         "&amp;#x2661; &amp;#09825; &amp;#9825"},
        {"escape before nothing to escape", "&#38;#12354; &#38;", "&#38;#12354; &#38;",
         "&amp;#38;#12354; &amp;#38;"},
        {"reference of a control character", "&#133; &#1;", "&#133; &#1;", "&amp;#133; &amp;#1;"},
        {"beyond Unicode", "&#1114112; &#99999999;", "&#1114112; &#99999999;",
         "&amp;#1114112; &amp;#99999999;"},
        {"entities", "AT&T &amp; &lt;", "AT&T &amp; &lt;", "AT&amp;T &amp;amp; &amp;lt;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string stored = Utf8ToStoredCp932(row.typed);
        EXPECT_EQ(stored, row.stored);
        EXPECT_EQ(StoredCp932ToUtf8(stored), row.typed);
        EXPECT_EQ(BuildPingRequest(stored, "u"), kHead + row.sent + kTail);
    }
}

TEST(KeptCharacters, WhatCannotBeKept) {
    struct Row {
        const char* label;
        std::string typed;
        std::string stored;
    };
    const Row rows[] = {
        // A C1 control character has no CP932 code and no place in a document.
        {"C1 control",
         "a\xC2\x85"
         "b",
         "a?b"},
        {"malformed UTF-8", "a\xE3\x81", "a??"},
        {"lone surrogate", "\xED\xA0\x80", "???"},
        // CP932 holds C0 controls; the registration refuses them where they would do harm.
        {"C0 control", "a\tb", "a\tb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(Utf8ToStoredCp932(row.typed), row.stored);
    }
}

// Any mix of the pieces that make references, typed, comes back as typed; any stored text
// made of them is written back byte for byte once shown (a catalogue edited in the window).
TEST(KeptCharacters, EveryMixComesBackAsItWas) {
    const std::vector<std::string> typed_pieces = {"&", "#", "38", "9825", "12354", "0",
                                                   ";", "x", "♡",  "🐱",    "あ"};
    const std::vector<std::string> stored_pieces = {"&", "#", "38", "9825",    "12354",
                                                    "0", ";", "x",  Sjis("あ")};
    std::mt19937 random(19);
    for (int n = 0; n < 20000; ++n) {
        std::string typed;
        std::string stored;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            typed += typed_pieces[random() % typed_pieces.size()];
            stored += stored_pieces[random() % stored_pieces.size()];
        }
        ASSERT_EQ(StoredCp932ToUtf8(Utf8ToStoredCp932(typed)), typed);
        ASSERT_EQ(Utf8ToStoredCp932(StoredCp932ToUtf8(stored)), stored);
    }
}

// Pages and feeds: a reference in markup already means its character, so the text read from
// it is the program's text for that character; an "&" markup gives is escaped like a typed one.
TEST(KeptCharacters, TitlesReadFromFeeds) {
    struct Row {
        const char* label;
        std::string feed;  // as downloaded
        std::string title;
    };
    const std::string rss = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel><title>";
    const std::string sjis_rss = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><rss><channel><title>";
    const Row rows[] = {
        {"UTF-8 characters", rss + "猫と暮らす♡日々のこと 🐱</title>",
         Sjis("猫と暮らす") + "&#9825;" + Sjis("日々のこと ") + "&#128049;"},
        {"references in any form", rss + "&#9825;&#x1F431;&#X2661;&#12354;</title>",
         "&#9825;&#128049;&#9825;" + Sjis("あ")},
        {"an escaped reference is text", rss + "&amp;#9825; &#38;#9825;</title>", "&#38;#9825; &#38;#9825;"},
        {"CDATA is taken as written", rss + "<![CDATA[&#9825; ♡ & <b>]]></title>",
         "&#38;#9825; &#9825; & <b>"},
        {"a Shift-JIS feed", sjis_rss + Sjis("猫") + "&#9825;&amp;#9825;</title>",
         Sjis("猫") + "&#9825;&#38;#9825;"},
        {"control characters stay for the registration to judge", rss + "a&#133;b&#7;c</title>",
         "a?b\x07"
         "c"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string title = FindTitle(DecodeWebText(row.feed, false));
        EXPECT_EQ(title, row.title);
    }
    // The strict decoder of pages keeps them too.
    EXPECT_EQ(FindTitle(DecodeWebText("<meta charset=\"utf-8\"><title>♡🐱</title>", true)),
              "&#9825;&#128049;");
}

}  // namespace
}  // namespace zq
