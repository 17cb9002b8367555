/*
 * Tests EditorWidget as a store of lines and as what the user sees. The line tests drive
 * AppendLine, ReplaceLine, SetAllText and Clear on a fresh editor, then compare Lines, LineCount
 * and Line, which must agree. The highlighting tests take editors from a shown MainWindow. They
 * repaint the viewport before reading each character's format from the block layout, because
 * colouring reaches lines as they are painted. The mark tests read ShownMarks, and the undo test
 * types into the window's editable editors.
 */
#include "app/editor_widget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "window_parts.h"

namespace zq {
namespace {

// The expected lines set the break rules. A new editor has no lines, yet AppendLine("") makes one
// empty line. CR, LF and CR LF all split a line, and a break at the end of an appended line leaves
// an empty line after it: appending "done\r\n" gives "done" then "". SetAllText instead drops one
// final break, so "a\r\nb\r\n" gives two lines and "\r\n" gives one empty line. ReplaceLine
// outside 0 to LineCount() - 1 changes nothing.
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
    // Every case gets its own editor, so no text carries over from one row of the table to the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWidget editor;
        c.act(editor);
        EXPECT_EQ(editor.Lines(), c.lines);
        EXPECT_EQ(editor.LineCount(), c.lines.size());
        for (int i = 0; i < c.lines.size(); ++i) EXPECT_EQ(editor.Line(i), c.lines[i]);
    }
}

// Typed text goes through the same line view. Replacing the one empty line with "x" gives one
// line, and removing all text brings LineCount back to 0 rather than one empty line.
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
    // Each ping appends its progress line, then ReplaceLine(LineCount() - 1, ...) overwrites that
    // same last line with its verdict, so one line per ping remains. The completion line carries
    // its own CR LF, which leaves an empty line after it.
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

// The editor gets 20000 append-then-replace pairs while read-only: AppendLine and ReplaceLine
// still write when the user cannot. Undo is off, so the 40000 edits build no undo history.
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
    // Returns the first format range of the block whose [start, start + length) holds column; a
    // range at start 0 with length 21 covers columns 0 to 20. A column no range covers gets a
    // default format, which has no foreground and no background brush, so it passes the plain-text
    // checks.
    const QTextBlock block = editor.document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (column >= range.start && column < range.start + range.length) return range.format;
    return {};
}

struct Mark {
    const char* text;   // the marked piece; its first occurrence in the line is checked
    QColor foreground;  // invalid: left as the editor draws plain text
    QColor background;  // invalid: none
    // true demands QFont::Bold at each column of the mark; false accepts any other weight.
    bool bold;
};

// Finds the first occurrence of each mark's text in line and checks every column of it, always in
// block 0, so line must be the editor's first line. An invalid colour means the property is
// absent: no ForegroundBrush at all, or a background of style NoBrush. If a mark's text is not
// found, the ASSERT returns from this function and the marks after it go unchecked.
void ExpectMarks(const EditorWidget& editor, const QString& line, const std::vector<Mark>& marks) {
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.text);
        // Mark texts are UTF-8 literals, some of them Japanese, so they are decoded before the
        // search.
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

// The window's editors as the user sees them: on screen, with the lines in view painted.
class LogHighlighting : public ::testing::Test {
protected:
    // Looks the editor up by object name and shows it on every call; a failed show is reported
    // without stopping the test.
    EditorWidget& Editor(const char* name) {
        auto* editor = test::FindPart<EditorWidget>(&form, name);
        EXPECT_TRUE(test::ShowPart(editor));
        return *editor;
    }
    void ExpectMarks(EditorWidget& editor, const QString& line, const std::vector<Mark>& marks) {
        // A synchronous repaint runs the highlighting for the lines in view before their formats
        // are read. Without it, those formats may still be empty.
        editor.viewport()->repaint();
        zq::ExpectMarks(editor, line, marks);
    }

    MainWindow form;
};

// In the send log, the bracketed stamp is olive and bold and the failure phrase is white on red
// and bold. The URL takes the URL colour, and everything else stays plain, text in angle brackets
// included.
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

// The failure log colours the stamp the same way, but here text in angle brackets is red and bold
// with no background. The text after it stays plain.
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

// The phrase that the send log marks white on red is plain here: each editor has its own set of
// rules.
TEST_F(LogHighlighting, FailureLogHasNoReservedWord) {
    const QString line = QStringLiteral("送信失敗");
    Editor("failureLogEditor").AppendLine(line);
    ExpectMarks(Editor("failureLogEditor"), line, {{"送信失敗", QColor(), kNone, false}});
}

// A URL with a path and query, and a dotted mail address, are coloured along their whole length;
// the words around them stay plain.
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

// An opening bracket with no closing one colours nothing, so the stamp rule needs both brackets.
TEST_F(LogHighlighting, UnclosedBracketMarksNothing) {
    const QString line = QStringLiteral("[open only");
    Editor("sendLogEditor").AppendLine(line);
    ExpectMarks(Editor("sendLogEditor"), line, {{"[open only", QColor(), kNone, false}});
}

// A log of many lines is coloured where the user looks at it, and a line that changes is
// coloured again by its new text.
TEST_F(LogHighlighting, LinesAreColouredWhereTheyAreShown) {
    EditorWidget& log = Editor("failureLogEditor");
    QStringList lines;
    for (int i = 0; i < 5000; ++i) lines << QStringLiteral("[%1] x <m>").arg(i);
    // Lines are joined with no final break, so under SetAllText's rules the text is exactly 5000
    // lines, each with a bracket at column 0.
    log.SetAllText(lines.join(QStringLiteral("\r\n")));
    log.verticalScrollBar()->setValue(0);
    log.viewport()->repaint();
    EXPECT_TRUE(FormatAt(log, 0, 0).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_FALSE(FormatAt(log, 4999, 0).hasProperty(QTextFormat::ForegroundBrush));

    log.verticalScrollBar()->setValue(log.verticalScrollBar()->maximum());
    log.viewport()->repaint();
    EXPECT_EQ(FormatAt(log, 4999, 0).foreground().color().name(), kOlive.name());

    // The bracket moves: the old stretch must not stay coloured.
    log.ReplaceLine(4999, QStringLiteral("plain [b]"));
    log.viewport()->repaint();
    // In "plain [b]" the bracket starts at column 6, so column 0 must lose its old colour and
    // column 6 must gain it.
    EXPECT_FALSE(FormatAt(log, 4999, 0).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(FormatAt(log, 4999, 6).foreground().color().name(), kOlive.name());
}

using MarkKind = EditorMark::Kind;

// Keeps only each mark's kind and line, in the order ShownMarks gives, so marks are compared
// without their rectangles.
std::vector<std::pair<MarkKind, int>> MarksShown(const EditorWidget& editor) {
    std::vector<std::pair<MarkKind, int>> shown;
    for (const EditorMark& mark : editor.ShownMarks()) shown.emplace_back(mark.kind, mark.line);
    return shown;
}

// The marks after the text: a return mark for every line break and the end-of-file mark
// after the last line.
TEST(EditorMarks, EveryLineEndHasItsMark) {
    struct Case {
        const char* name;
        std::function<void(EditorWidget&)> fill;
        std::vector<std::pair<MarkKind, int>> marks;  // kind and line, in order
    };
    const Case cases[] = {
        {"no line", [](EditorWidget&) {}, {{MarkKind::EndOfFile, 0}}},
        {"one line", [](EditorWidget& e) { e.AppendLine("a"); }, {{MarkKind::EndOfFile, 0}}},
        {"two lines",
         [](EditorWidget& e) { e.SetAllText("a\r\nb"); },
         {{MarkKind::Return, 0}, {MarkKind::EndOfFile, 1}}},
        {"empty last line",
         [](EditorWidget& e) { e.AppendLine("a"), e.AppendLine(""); },
         {{MarkKind::Return, 0}, {MarkKind::EndOfFile, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWidget editor;
        // A fixed size before showing, so every case lays its marks out in the same viewport.
        editor.resize(400, 300);
        c.fill(editor);
        ASSERT_TRUE(test::ShowPart(&editor));
        EXPECT_EQ(MarksShown(editor), c.marks);
    }
}

// A line broken onto further rows has a wrap mark at the end of each row but its last.
TEST(EditorMarks, WrappedRowsHaveWrapMarks) {
    EditorWidget editor;
    editor.resize(400, 300);
    editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor.SetAllText(QStringLiteral("word ").repeated(40) + "\r\nb");
    ASSERT_TRUE(test::ShowPart(&editor));
    const int rows = editor.document()->firstBlock().layout()->lineCount();
    ASSERT_GT(rows, 1);
    std::vector<std::pair<MarkKind, int>> expected(static_cast<size_t>(rows - 1), {MarkKind::Wrap, 0});
    expected.insert(expected.end(), {{MarkKind::Return, 0}, {MarkKind::EndOfFile, 1}});
    EXPECT_EQ(MarksShown(editor), expected);
}

// The marks are drawn after the text of their line, in the mark colour.
TEST(EditorMarks, MarksArePaintedAfterTheText) {
    EditorWidget editor;
    editor.resize(400, 200);
    editor.SetAllText("abc\r\nlonger line");
    ASSERT_TRUE(test::ShowPart(&editor));
    const QImage picture = editor.viewport()->grab().toImage();
    const std::vector<EditorMark> marks = editor.ShownMarks();
    ASSERT_EQ(marks.size(), 2u);
    for (const EditorMark& mark : marks) {
        SCOPED_TRACE(mark.kind);
        // The cursor rectangle at the end of the mark's block shows where that line's text stops;
        // the mark must start at or to the right of it.
        QTextCursor end(editor.document()->findBlockByNumber(mark.line));
        end.movePosition(QTextCursor::EndOfBlock);
        EXPECT_GE(mark.rect.left(), editor.cursorRect(end).left());
        bool painted = false;
        // toAlignedRect rounds the mark's rectangle out to whole pixels, and the intersection
        // keeps pixel() inside the image. One pixel of MarkColor anywhere in that area counts as
        // painted.
        const QRect area = mark.rect.toAlignedRect().intersected(picture.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                painted = painted || QColor(picture.pixel(x, y)) == EditorWidget::MarkColor();
        EXPECT_TRUE(painted);
    }
}

// Every editable editor keeps at least the last 64 steps the user took.
TEST(EditorUndo, SixtyFourStepsCanBeUndone) {
    MainWindow form;
    for (const char* name : {"commonServersEditor", "selectedServersEditor"}) {
        SCOPED_TRACE(name);
        auto* editor = test::FindPart<EditorWidget>(&form, name);
        ASSERT_TRUE(test::ShowPart(editor));
        editor->SetAllText(QStringLiteral("http://ping.example/"));
        editor->setFocus();
        // Each a step of its own: a letter typed at the start of the line, one at a time.
        for (int i = 0; i < 70; ++i) {
            QTest::keyClick(editor, Qt::Key_Home);
            QTest::keyClick(editor, Qt::Key_X);
        }
        // 70 letters are typed and 64 undone, leaving 6. An undo history shorter than 64 steps
        // would stop early and leave more letters in front.
        for (int i = 0; i < 64; ++i) QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText(), QStringLiteral("xxxxxxhttp://ping.example/"));
    }
}

}  // namespace
}  // namespace zq
