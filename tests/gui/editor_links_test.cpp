// Double-clicks and the wheel in the editors: web and mail addresses open through the
// link opener (a recorder here, never a browser), anything else is selected, and every
// wheel event moves exactly one row.
#include "app/editor_links.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>
#include <memory>
#include <vector>

#include "app/editor_widget.h"
#include "app/main_window.h"
#include "window_parts.h"

namespace zq {
namespace {

TEST(EditorLinks, LinkUnderTheCharacter) {
    struct Case {
        const char* name;
        const char* line;
        const char* at;  // the clicked character is the first one of this piece
        const char* link;
    };
    const Case cases[] = {
        {"web address", "see https://blog.example.jp/a?b=1 now", "blog", "https://blog.example.jp/a?b=1"},
        {"first character of a URL", "see https://blog.example.jp/ now", "https", "https://blog.example.jp/"},
        {"last character of a URL", "see http://a.example.jp/x now", "x now", "http://a.example.jp/x"},
        {"space after a URL", "see http://a.example.jp/x now", " now", ""},
        {"URL in a send log line", "[t] : Ping送信成功しました(Blog:http://p.example/rpc) ....ok",
         "p.example", "http://p.example/rpc"},
        {"bracket after a URL", "(Blog:http://p.example/rpc) ....ok", ") ....", ""},
        {"mail address", "write to me.name@mail.example.jp now", "name@", "mailto:me.name@mail.example.jp"},
        {"user part of a URL stays the URL", "go http://me@host.example/ now", "me@",
         "http://me@host.example/"},
        {"plain word", "see https://blog.example.jp/ now", "now", ""},
        {"Japanese text", "送信失敗 http://a.example/", "失敗", ""},
        // Only web pages and mail are ever handed to the desktop.
        {"ftp address", "get ftp://files.example.jp/a.zip", "files", ""},
        {"file address", "open file:///etc/passwd", "etc", ""},
        {"script", "run javascript:alert(1)", "alert", ""},
        {"web address without host", "see http:///path", "path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString line = QString::fromUtf8(c.line);
        const int column = static_cast<int>(line.indexOf(QString::fromUtf8(c.at)));
        // A piece missing from its line would give -1, and the case would then test a column
        // outside the line instead of the character it names.
        ASSERT_GE(column, 0);
        EXPECT_EQ(LinkAt(line, column).toString(), QString::fromUtf8(c.link));
    }
    EXPECT_TRUE(LinkAt(QStringLiteral("http://a.example/"), -1).isEmpty());
    EXPECT_TRUE(LinkAt(QStringLiteral("http://a.example/"), 17).isEmpty());
}

// The recorder stands in for the desktop. Only http, https and a mailto carrying an address reach
// it, in call order. A bare "mailto:" is refused like file, javascript, ftp, data and smb.
TEST(EditorLinks, OpenLinkRefusesEverySchemeButWebAndMail) {
    std::vector<QString> opened;
    SetLinkOpener([&](const QUrl& url) { opened.push_back(url.toString()); });
    for (const char* address :
         {"http://a.example/", "https://a.example/b", "mailto:me@a.example", "file:///etc/passwd",
          "javascript:alert(1)", "ftp://a.example/", "data:text/html,x", "mailto:", "smb://a/b"})
        OpenLink(QUrl(QString::fromLatin1(address)));
    // The recorder holds a reference to the local vector, so it is cleared before that vector goes
    // out of scope.
    SetLinkOpener(nullptr);
    EXPECT_EQ(opened,
              (std::vector<QString>{"http://a.example/", "https://a.example/b", "mailto:me@a.example"}));
}

// The real send log of the window, with the link opener replaced by a recorder.
class EditorMouse : public ::testing::Test {
protected:
    // The recorder is installed before the window exists, so no double-click can reach a real
    // opener. Making the send log page current shows the editor, so cursorRect and the mouse
    // events work on laid-out geometry.
    void SetUp() override {
        SetLinkOpener([this](const QUrl& url) { opened.push_back(url.toString()); });
        form = std::make_unique<MainWindow>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        test::FindPart<QTabWidget>(form.get(), "pageTabs")
            ->setCurrentWidget(test::FindPart<QWidget>(form.get(), "sendLogPage"));
        log = test::FindPart<EditorWidget>(form.get(), "sendLogEditor");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(log->window()));
    }
    // The recorder captures this, so the window goes first and the opener is cleared before the
    // fixture itself is destroyed.
    void TearDown() override {
        form.reset();
        SetLinkOpener(nullptr);
    }

    // Double-clicks the first character of piece in line 0 of the log.
    void DoubleClickOn(const QString& piece) {
        // cursorRect gives the thin caret at the boundary before the character. Its centre moved 2
        // pixels right lands inside the first character of piece, not on the boundary shared with
        // the character before it.
        const int column = static_cast<int>(log->Line(0).indexOf(piece));
        ASSERT_GE(column, 0) << piece.toStdString();
        QTextCursor cursor(log->document()->firstBlock());
        cursor.setPosition(cursor.block().position() + column);
        const QPoint point = log->cursorRect(cursor).center() + QPoint(2, 0);
        QTest::mouseDClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    // Only the angle delta (0, angle) is set, with no pixel delta, and the event goes straight to
    // the viewport. A positive angle is a turn away from the user.
    void Wheel(int angle) {
        QWheelEvent event(QPointF(20, 20), log->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(log->viewport(), &event);
    }

    std::unique_ptr<MainWindow> form;
    EditorWidget* log = nullptr;
    std::vector<QString> opened;
};

TEST_F(EditorMouse, DoubleClickOpensWebAndMailAddressesAndSelectsOtherWords) {
    struct Case {
        QString line;
        QString clicked;
        std::vector<QString> opened;
        QString selected;
    };
    const Case cases[] = {
        {"[t] : Ping送信成功しました(Blog:http://p.example/rpc) ....ok",
         "p.example",
         {"http://p.example/rpc"},
         ""},
        {"mail me.name@mail.example.jp please", "mail.example", {"mailto:me.name@mail.example.jp"}, ""},
        {"open file:///etc/passwd now", "passwd", {}, "passwd"},
        {"run javascript:alert(1) now", "alert", {}, "alert"},
        {"an ordinary word here", "ordinary", {}, "ordinary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        opened.clear();
        log->SetAllText(c.line);
        DoubleClickOn(c.clicked);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(log->textCursor().selectedText(), c.selected);
    }
}

// Each step moves the top row by one whatever its size: 1200 at the top stays at 0, -600 goes from
// 1 to 2, and -8 from 2 to 3. The short lines are one row each, so the scroll bar value must equal
// the block number at the top-left pixel.
TEST_F(EditorMouse, EveryWheelEventMovesOneRowNeverAboveTheFirst) {
    QStringList lines;
    for (int i = 0; i < 200; ++i) lines << QStringLiteral("line %1").arg(i);
    log->SetAllText(lines.join(QLatin1Char('\n')));
    QScrollBar* rows = log->verticalScrollBar();
    struct Step {
        const char* name;
        int angle;  // negative: turned toward the user
        int top_row;
    };
    const Step steps[] = {
        {"away from the user at the first row", 120, 0},
        {"a fast turn away at the first row", 1200, 0},
        {"one notch toward the user", -120, 1},
        {"a fast turn of five notches", -600, 2},
        {"a fine step of a smooth wheel", -8, 3},
        {"one notch back", 120, 2},
        {"a fast turn back", 960, 1},
    };
    rows->setValue(0);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Wheel(s.angle);
        EXPECT_EQ(rows->value(), s.top_row);
        EXPECT_EQ(log->cursorForPosition(QPoint(2, 2)).blockNumber(), s.top_row);
    }
}

}  // namespace
}  // namespace zq
