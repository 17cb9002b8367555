#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <vector>

namespace zq {

// Colours the editors' text: URLs and mail addresses always; reserved words and bracket
// pairs as each editor is configured. Later rules win where they overlap, so a reserved
// word stays visible inside a bracket pair.
class EditorHighlighter final : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit EditorHighlighter(QTextDocument* document);

    void AddReservedWord(const QString& word, const QTextCharFormat& format);
    // Text from open to the next close on the same line, both marks included.
    void AddBracketPair(QChar open, QChar close, const QTextCharFormat& format);

    static QColor UrlColor() { return QColor(0, 0, 255); }
    static QColor MailColor() { return QColor(0, 128, 128); }

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Word {
        QString word;
        QTextCharFormat format;
    };
    struct Bracket {
        QChar open, close;
        QTextCharFormat format;
    };
    std::vector<Word> words_;
    std::vector<Bracket> brackets_;
    QRegularExpression url_;
    QRegularExpression mail_;
    QTextCharFormat url_format_;
    QTextCharFormat mail_format_;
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

protected:
    // A double-click on a web or mail address opens it; elsewhere it selects the word.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Every wheel event moves the text by exactly one row.
    void wheelEvent(QWheelEvent* event) override;

private:
    void FollowEndIf(bool was_at_end);
    bool AtEnd() const;

    EditorHighlighter* highlighter_;
    bool one_empty_line_ = false;
    bool setting_text_ = false;
};

}  // namespace zq
