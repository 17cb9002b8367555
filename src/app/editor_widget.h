#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPlainTextEdit>
#include <QRectF>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextLayout>
#include <vector>

namespace zq {

// The colouring rules of an editor: URLs and mail addresses always; reserved words and
// bracket pairs as each editor is configured. Later rules win where they overlap, so a
// reserved word stays visible inside a bracket pair. The editor asks for a line's colours
// only when the line comes on screen, so a log of a hundred thousand lines costs no more
// to show than a screenful.
class EditorHighlighter final : public QObject {
    Q_OBJECT
public:
    explicit EditorHighlighter(QObject* parent = nullptr);

    void AddReservedWord(const QString& word, const QTextCharFormat& format);
    // Text from open to the next close on the same line, both marks included.
    void AddBracketPair(QChar open, QChar close, const QTextCharFormat& format);

    // The coloured stretches of one line, in order, none of them overlapping.
    QList<QTextLayout::FormatRange> Formats(const QString& line) const;
    // Changes whenever a rule is added, so lines coloured before are coloured again.
    int Generation() const { return generation_; }

    static QColor UrlColor() { return QColor(0, 0, 255); }
    static QColor MailColor() { return QColor(0, 128, 128); }

signals:
    void rulesChanged();

private:
    struct Word {
        QString word;
        int format;
    };
    struct Bracket {
        QChar open, close;
        int format;
    };
    int AddFormat(const QTextCharFormat& format);

    std::vector<QTextCharFormat> formats_;  // by number; 0 and 1 are the URL and mail colours
    std::vector<Word> words_;
    std::vector<Bracket> brackets_;
    QRegularExpression url_;
    QRegularExpression mail_;
    int generation_ = 0;
};

// The marks an editor shows after its text: a return mark where a line ends in a line
// break, the end-of-file mark after the last line, and a wrap mark where a long line is
// broken onto the next row.
struct EditorMark {
    enum Kind { Return, EndOfFile, Wrap };
    Kind kind;
    int line;     // the line (block) the mark belongs to
    QRectF rect;  // where it is drawn, in the coordinates of the editor's viewport
};

// The multi-line editor of the main window: a plain-text editor in the editors' common
// look, with line operations the logs need; its web and mail addresses open on a
// double-click. A line is one block of the document, with
// one exception the document itself cannot express: an empty document is either no line
// at all or one empty line, told apart by a flag.
class EditorWidget final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit EditorWidget(QWidget* parent = nullptr);

    EditorHighlighter* Highlighter() const { return highlighter_; }

    int LineCount() const;
    QString Line(int index) const;
    QStringList Lines() const;
    // The whole text with CR LF line breaks, as the program stores editor texts.
    QString CrLfText() const;
    // Replaces line index (0..LineCount()-1); other indexes are ignored.
    void ReplaceLine(int index, const QString& text);
    // Appends text as new lines: every line break in it (CR LF, CR or LF) starts another
    // line, so a text ending in a break is followed by an empty line.
    void AppendLine(const QString& text);
    // Replaces everything by the lines of text; a break at the very end adds no line.
    void SetAllText(const QString& text);
    void Clear();
    // True while one of the calls above changes the text: the program's own changes, as
    // opposed to what the user types, pastes or undoes.
    bool SettingText() const { return setting_text_; }

    // The marks of the lines on screen, where they are drawn.
    std::vector<EditorMark> ShownMarks() const;
    static QColor MarkColor() { return QColor(128, 128, 128); }

protected:
    // Colours the lines coming on screen first, then draws the text and its marks.
    void paintEvent(QPaintEvent* event) override;
    // A double-click on a web or mail address opens it; elsewhere it selects the word.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Every wheel event moves the text by exactly one row.
    void wheelEvent(QWheelEvent* event) override;

private:
    void FollowEndIf(bool was_at_end);
    bool AtEnd() const;
    // Forgets the colours of the lines a change of the text touched.
    void ForgetColours(int from, int added);
    void ColourShownLines();
    void DrawMark(QPainter& painter, const EditorMark& mark) const;

    EditorHighlighter* highlighter_;
    bool one_empty_line_ = false;
    bool setting_text_ = false;
};

}  // namespace zq
