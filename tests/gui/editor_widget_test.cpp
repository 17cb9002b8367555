#include "app/editor_widget.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "window_parts.h"

namespace zq {
namespace {

TEST(EditorLines, LineOperations) {
    struct Case {
        const char* name;
        std::function<void(EditorWidget&)> act;
        QStringList lines;
    };
    const Case cases[] = {
        {"new editor", [](EditorWidget&) {}, {}},
        {"append to empty", [](EditorWidget& e) { e.AppendLine("a"); }, {"a"}},
        {"append empty line to empty", [](EditorWidget& e) { e.AppendLine(""); }, {""}},
        {"two empty lines", [](EditorWidget& e) { e.AppendLine(""), e.AppendLine(""); }, {"", ""}},
        {"empty line then text", [](EditorWidget& e) { e.AppendLine(""), e.AppendLine("x"); }, {"", "x"}},
        {"line with its own CR LF",
         [](EditorWidget& e) { e.AppendLine("a"), e.AppendLine("done\r\n"); },
         {"a", "done", ""}},
        {"breaks inside", [](EditorWidget& e) { e.AppendLine("a\rb\nc\r\nd"); }, {"a", "b", "c", "d"}},
        {"replace last",
         [](EditorWidget& e) { e.AppendLine("a"), e.AppendLine("b"), e.ReplaceLine(1, "B"); },
         {"a", "B"}},
        {"replace only line by empty",
         [](EditorWidget& e) { e.AppendLine("a"), e.ReplaceLine(0, ""); },
         {""}},
        {"replace out of range ignored",
         [](EditorWidget& e) { e.AppendLine("a"), e.ReplaceLine(1, "x"), e.ReplaceLine(-1, "y"); },
         {"a"}},
        {"replace on empty ignored", [](EditorWidget& e) { e.ReplaceLine(0, "x"); }, {}},
        {"set text", [](EditorWidget& e) { e.SetAllText("a\r\nb\r\n"); }, {"a", "b"}},
        {"set text without final break", [](EditorWidget& e) { e.SetAllText("a\r\nb"); }, {"a", "b"}},
        {"set text of one break", [](EditorWidget& e) { e.SetAllText("\r\n"); }, {""}},
        {"set text of two breaks", [](EditorWidget& e) { e.SetAllText("\r\n\r\n"); }, {"", ""}},
        {"set empty text", [](EditorWidget& e) { e.AppendLine("a"), e.SetAllText(""); }, {}},
        {"clear", [](EditorWidget& e) { e.AppendLine(""), e.Clear(); }, {}},
        {"append after clear",
         [](EditorWidget& e) { e.AppendLine("a"), e.Clear(), e.AppendLine("b"); },
         {"b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWidget editor;
        c.act(editor);
        EXPECT_EQ(editor.Lines(), c.lines);
        EXPECT_EQ(editor.LineCount(), c.lines.size());
        for (int i = 0; i < c.lines.size(); ++i) EXPECT_EQ(editor.Line(i), c.lines[i]);
    }
}

TEST(EditorLines, UserTypingIntoAnEmptyEditorMakesALine) {
    EditorWidget editor;
    editor.AppendLine("");
    editor.selectAll();
    editor.insertPlainText("x");
    EXPECT_EQ(editor.Lines(), QStringList{"x"});
    editor.selectAll();
    editor.textCursor().removeSelectedText();
    EXPECT_EQ(editor.LineCount(), 0);
}

// A send log goes through the steps of a run of two pings whose second fails, then an
// empty take and the completion line.
TEST(EditorLines, SendLogRunEndsWithOneLinePerPing) {
    EditorWidget log;
    log.AppendLine("[t1]:SendPing... http://a.example/(2) ");
    log.ReplaceLine(log.LineCount() - 1, "[t2] : Ping送信成功しました(Blog:http://a.example/) ....ok");
    log.AppendLine("[t3]:SendPing... http://b.example/(1) ");
    log.ReplaceLine(log.LineCount() - 1, "[t4] : Ping送信失敗しました(Blog:http://b.example/)....<>");
    log.AppendLine("");
    log.AppendLine("[t5] : Ping送信完了しました...\r\n");
    EXPECT_EQ(log.Lines(), (QStringList{"[t2] : Ping送信成功しました(Blog:http://a.example/) ....ok",
                                        "[t4] : Ping送信失敗しました(Blog:http://b.example/)....<>", "",
                                        "[t5] : Ping送信完了しました...", ""}));
}

TEST(EditorLines, LongLogKeepsEveryLine) {
    EditorWidget log;
    log.setReadOnly(true);
    log.setUndoRedoEnabled(false);
    for (int i = 0; i < 20000; ++i) {
        log.AppendLine(QStringLiteral("start %1").arg(i));
        log.ReplaceLine(log.LineCount() - 1, QStringLiteral("verdict %1").arg(i));
    }
    EXPECT_EQ(log.LineCount(), 20000);
    EXPECT_EQ(log.Line(0), QStringLiteral("verdict 0"));
    EXPECT_EQ(log.Line(19999), QStringLiteral("verdict 19999"));
}

// The format the highlighter gave the character at column of line.
QTextCharFormat FormatAt(const EditorWidget& editor, int line, int column) {
    const QTextBlock block = editor.document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (column >= range.start && column < range.start + range.length) return range.format;
    return {};
}

struct Mark {
    const char* text;   // the marked piece; its first occurrence in the line is checked
    QColor foreground;  // invalid: left as the editor draws plain text
    QColor background;  // invalid: none
    bool bold;
};

void ExpectMarks(const EditorWidget& editor, const QString& line, const std::vector<Mark>& marks) {
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.text);
        const int at = static_cast<int>(line.indexOf(QString::fromUtf8(m.text)));
        ASSERT_GE(at, 0);
        const int length = static_cast<int>(QString::fromUtf8(m.text).size());
        for (int col = at; col < at + length; ++col) {
            const QTextCharFormat f = FormatAt(editor, 0, col);
            if (m.foreground.isValid())
                EXPECT_EQ(f.foreground().color().name(), m.foreground.name()) << "column " << col;
            else
                EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush)) << "column " << col;
            if (m.background.isValid())
                EXPECT_EQ(f.background().color().name(), m.background.name()) << "column " << col;
            else
                EXPECT_EQ(f.background().style(), Qt::NoBrush) << "column " << col;
            EXPECT_EQ(f.fontWeight() == QFont::Bold, m.bold) << "column " << col;
        }
    }
}

const QColor kOlive(128, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kWhite(Qt::white);
const QColor kNone;

class LogHighlighting : public ::testing::Test {
protected:
    EditorWidget& Editor(const char* name) { return *test::FindPart<EditorWidget>(&form, name); }

    MainWindow form;
};

TEST_F(LogHighlighting, SendLogMarksFailuresAndStamps) {
    const QString line = QStringLiteral(
        "[2024/01/02 03:04:05] : Ping送信失敗しました(Blog:http://p.example/rpc)....<timeout>x");
    Editor("sendLogEditor").AppendLine(line);
    ExpectMarks(Editor("sendLogEditor"), line,
                {
                    {"[2024/01/02 03:04:05]", kOlive, kNone, true},
                    {"送信失敗", kWhite, kRed, true},
                    {"Ping", QColor(), kNone, false},
                    {"http://p.example/rpc", EditorHighlighter::UrlColor(), kNone, false},
                    // The send log has no rule for angle brackets.
                    {"<timeout>", QColor(), kNone, false},
                });
}

TEST_F(LogHighlighting, FailureLogMarksStampsAndMessages) {
    const QString line =
        QStringLiteral("[2024/01/02 03:04:05] : (Blog ⇒ http://p.example/rpc)<message>reply");
    Editor("failureLogEditor").AppendLine(line);
    ExpectMarks(Editor("failureLogEditor"), line,
                {
                    {"[2024/01/02 03:04:05]", kOlive, kNone, true},
                    {"<message>", kRed, kNone, true},
                    {"http://p.example/rpc", EditorHighlighter::UrlColor(), kNone, false},
                    {"reply", QColor(), kNone, false},
                });
}

TEST_F(LogHighlighting, FailureLogHasNoReservedWord) {
    const QString line = QStringLiteral("送信失敗");
    Editor("failureLogEditor").AppendLine(line);
    ExpectMarks(Editor("failureLogEditor"), line, {{"送信失敗", QColor(), kNone, false}});
}

TEST_F(LogHighlighting, UrlsAndMailAddressesInEveryEditor) {
    const QString line =
        QStringLiteral("see https://blog.example.jp/a?b=1 or write to me.name@mail.example.jp now");
    Editor("commonServersEditor").SetAllText(line);
    ExpectMarks(Editor("commonServersEditor"), line,
                {
                    {"https://blog.example.jp/a?b=1", EditorHighlighter::UrlColor(), kNone, false},
                    {"me.name@mail.example.jp", EditorHighlighter::MailColor(), kNone, false},
                    {"see", QColor(), kNone, false},
                    {"now", QColor(), kNone, false},
                });
}

TEST_F(LogHighlighting, UnclosedBracketMarksNothing) {
    const QString line = QStringLiteral("[open only");
    Editor("sendLogEditor").AppendLine(line);
    ExpectMarks(Editor("sendLogEditor"), line, {{"[open only", QColor(), kNone, false}});
}

}  // namespace
}  // namespace zq
