#include "app/qt_text.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace zq {
namespace {

TEST(QtText, ConvertsBetweenWidgetsAndCp932) {
    struct Case {
        QString widget;
        std::string cp932;
        QString back;  // what the widget shows after the round trip
    };
    const Case cases[] = {
        {"", "", ""},
        {"http://example.jp/", "http://example.jp/", "http://example.jp/"},
        {"サイト名", Sjis("サイト名"), "サイト名"},
        {"(Blog ⇒ p)", "(Blog \x81\xcb p)", "(Blog ⇒ p)"},
        {"ソ表", "\x83\x5c\x95\x5c", "ソ表"},  // trail bytes with the value of a backslash
        // Not in CP932: kept as its reference; a typed reference is escaped.
        {"a😀b", "a&#128512;b", "a😀b"},
        {"&#128512;", "&#38;#128512;", "&#128512;"},
        {"&#12354;", "&#12354;", "&#12354;"},  // あ is in CP932: nothing is read back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget.toStdString());
        EXPECT_EQ(ToCp932(c.widget), c.cp932);
        EXPECT_EQ(FromCp932(c.cp932), c.back);
    }
}

}  // namespace
}  // namespace zq
