#include "app/editor_widget.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPalette>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include "app/editor_links.h"

namespace zq {

EditorHighlighter::EditorHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), url_(UrlPattern()), mail_(MailPattern()) {
    url_format_.setForeground(UrlColor());
    mail_format_.setForeground(MailColor());
}

void EditorHighlighter::AddReservedWord(const QString& word, const QTextCharFormat& format) {
    if (word.isEmpty()) return;
    words_.push_back({word, format});
    rehighlight();
}

void EditorHighlighter::AddBracketPair(QChar open, QChar close, const QTextCharFormat& format) {
    brackets_.push_back({open, close, format});
    rehighlight();
}

void EditorHighlighter::highlightBlock(const QString& text) {
    // Mail first, so the user part of a URL with credentials stays a URL.
    for (auto it = mail_.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), mail_format_);
    }
    for (auto it = url_.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), url_format_);
    }
    for (const Bracket& b : brackets_) {
        qsizetype from = 0;
        while (true) {
            const qsizetype open = text.indexOf(b.open, from);
            if (open < 0) break;
            const qsizetype close = text.indexOf(b.close, open + 1);
            if (close < 0) break;
            setFormat(static_cast<int>(open), static_cast<int>(close - open + 1), b.format);
            from = close + 1;
        }
    }
    for (const Word& w : words_) {
        for (qsizetype at = text.indexOf(w.word); at >= 0; at = text.indexOf(w.word, at + w.word.size()))
            setFormat(static_cast<int>(at), static_cast<int>(w.word.size()), w.format);
    }
}

EditorWidget::EditorWidget(QWidget* parent)
    : QPlainTextEdit(parent), highlighter_(new EditorHighlighter(document())) {
    // "ＭＳ ゴシック" of the original design; the mono CJK face has the same full/half-width
    // grid, so columns of log lines stay aligned.
    QFont font(QStringLiteral("Noto Sans Mono CJK JP"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(13);
    setFont(font);
    setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 8);

    QPalette pal = palette();
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);

    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);

    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!document()->isEmpty()) one_empty_line_ = false;
    });
}

int EditorWidget::LineCount() const {
    if (document()->isEmpty()) return one_empty_line_ ? 1 : 0;
    return document()->blockCount();
}

QString EditorWidget::Line(int index) const {
    if (index < 0 || index >= LineCount()) return {};
    return document()->findBlockByNumber(index).text();
}

QStringList EditorWidget::Lines() const {
    QStringList lines;
    const int n = LineCount();
    lines.reserve(n);
    QTextBlock block = document()->firstBlock();
    for (int i = 0; i < n && block.isValid(); ++i, block = block.next()) lines.append(block.text());
    return lines;
}

QString EditorWidget::CrLfText() const {
    return toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

void EditorWidget::ReplaceLine(int index, const QString& text) {
    const QScopedValueRollback<bool> setting(setting_text_, true);
    if (index < 0 || index >= LineCount()) return;
    const bool at_end = AtEnd();
    QTextCursor cursor(document()->findBlockByNumber(index));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    one_empty_line_ = document()->isEmpty();
    FollowEndIf(at_end);
}

void EditorWidget::AppendLine(const QString& text) {
    const QScopedValueRollback<bool> setting(setting_text_, true);
    const bool at_end = AtEnd();
    const bool had_lines = LineCount() > 0;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // insertText turns CR LF, CR and LF alike into block breaks.
    if (had_lines) cursor.insertBlock();
    cursor.insertText(text);
    one_empty_line_ = document()->isEmpty();
    FollowEndIf(at_end);
}

void EditorWidget::SetAllText(const QString& text) {
    const QScopedValueRollback<bool> setting(setting_text_, true);
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (body.isEmpty()) {
        Clear();
        return;
    }
    if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
    setPlainText(body);
    one_empty_line_ = document()->isEmpty();
}

void EditorWidget::Clear() {
    const QScopedValueRollback<bool> setting(setting_text_, true);
    clear();
    one_empty_line_ = false;
}

bool EditorWidget::AtEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() == bar->maximum();
}

void EditorWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        QTextCursor cursor = cursorForPosition(at);
        // cursorForPosition gives the nearest gap between characters; the character under
        // the pointer is the one before that gap when the pointer is left of it.
        int column = cursor.positionInBlock();
        if (column > 0 && at.x() < cursorRect(cursor).left()) --column;
        const QUrl link = LinkAt(cursor.block().text(), column);
        if (!link.isEmpty()) {
            setTextCursor(cursor);
            OpenLink(link);
            event->accept();
            return;
        }
    }
    // Any other word is selected as the editor always does.
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

void EditorWidget::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A sideways wheel keeps scrolling sideways.
    if (delta == 0) {
        QPlainTextEdit::wheelEvent(event);
        return;
    }
    // One row per wheel event, however far it turned: a fast spin of a log moves it by
    // one line at a time, and the bar's range keeps it at the first row at most.
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (delta < 0 ? 1 : -1));
    event->accept();
}

void EditorWidget::FollowEndIf(bool was_at_end) {
    // A log the user reads further up stays where it is; one shown at its end follows it.
    if (was_at_end) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace zq
