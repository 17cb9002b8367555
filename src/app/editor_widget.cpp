#include "app/editor_widget.h"

#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>

#include "app/editor_links.h"

namespace zq {
namespace {

// The numbers of the two formats every editor has.
constexpr int kUrlFormat = 0;
constexpr int kMailFormat = 1;

// A line not coloured since it last changed (a new line is never coloured).
constexpr int kNotColoured = -1;

}  // namespace

EditorHighlighter::EditorHighlighter(QObject* parent)
    : QObject(parent), url_(UrlPattern()), mail_(MailPattern()) {
    QTextCharFormat url;
    url.setForeground(UrlColor());
    QTextCharFormat mail;
    mail.setForeground(MailColor());
    formats_ = {url, mail};
}

int EditorHighlighter::AddFormat(const QTextCharFormat& format) {
    formats_.push_back(format);
    ++generation_;
    emit rulesChanged();
    return static_cast<int>(formats_.size()) - 1;
}

void EditorHighlighter::AddReservedWord(const QString& word, const QTextCharFormat& format) {
    if (word.isEmpty()) return;
    words_.push_back({word, AddFormat(format)});
}

void EditorHighlighter::AddBracketPair(QChar open, QChar close, const QTextCharFormat& format) {
    brackets_.push_back({open, close, AddFormat(format)});
}

QList<QTextLayout::FormatRange> EditorHighlighter::Formats(const QString& text) const {
    // The format number of every character, -1 for plain text; a later rule overwrites
    // an earlier one.
    std::vector<int> of(static_cast<size_t>(text.size()), -1);
    bool any = false;
    auto mark = [&](qsizetype from, qsizetype length, int format) {
        std::fill_n(of.begin() + from, length, format);
        any = true;
    };
    // Mail first, so the user part of a URL with credentials stays a URL.
    for (auto it = mail_.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        mark(m.capturedStart(), m.capturedLength(), kMailFormat);
    }
    for (auto it = url_.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        mark(m.capturedStart(), m.capturedLength(), kUrlFormat);
    }
    for (const Bracket& b : brackets_) {
        qsizetype from = 0;
        while (true) {
            const qsizetype open = text.indexOf(b.open, from);
            if (open < 0) break;
            const qsizetype close = text.indexOf(b.close, open + 1);
            if (close < 0) break;
            mark(open, close - open + 1, b.format);
            from = close + 1;
        }
    }
    for (const Word& w : words_) {
        for (qsizetype at = text.indexOf(w.word); at >= 0; at = text.indexOf(w.word, at + w.word.size()))
            mark(at, w.word.size(), w.format);
    }
    QList<QTextLayout::FormatRange> ranges;
    if (!any) return ranges;
    for (size_t i = 0; i < of.size();) {
        size_t end = i + 1;
        while (end < of.size() && of[end] == of[i]) ++end;
        if (of[i] >= 0)
            ranges.append(
                {static_cast<int>(i), static_cast<int>(end - i), formats_[static_cast<size_t>(of[i])]});
        i = end;
    }
    return ranges;
}

EditorWidget::EditorWidget(QWidget* parent)
    : QPlainTextEdit(parent), highlighter_(new EditorHighlighter(this)) {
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
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int from, int, int added) { ForgetColours(from, added); });
    connect(highlighter_, &EditorHighlighter::rulesChanged, viewport(), qOverload<>(&QWidget::update));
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

void EditorWidget::ForgetColours(int from, int added) {
    // Lines inside the change are new blocks, never coloured; only the lines at its two
    // ends keep colours of their old text. Colouring every line at once instead would
    // take longer than reading a large failure log.
    document()->findBlock(from).setUserState(kNotColoured);
    document()->findBlock(from + added).setUserState(kNotColoured);
}

void EditorWidget::ColourShownLines() {
    const int generation = highlighter_->Generation();
    const qreal bottom = viewport()->rect().bottom();
    QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= bottom;
         block = block.next()) {
        offset.ry() += blockBoundingRect(block).height();
        if (block.userState() == generation || !block.isVisible()) continue;
        block.setUserState(generation);
        QTextLayout* layout = block.layout();
        const QList<QTextLayout::FormatRange> formats = highlighter_->Formats(block.text());
        if (formats.isEmpty() && layout->formats().isEmpty()) continue;
        layout->setFormats(formats);
        // Laid out again with the new formats (a bold stretch is wider).
        document()->markContentsDirty(block.position(), block.length());
    }
}

std::vector<EditorMark> EditorWidget::ShownMarks() const {
    std::vector<EditorMark> marks;
    const qreal bottom = viewport()->rect().bottom();
    const QFontMetricsF metrics(font());
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= bottom;
         block = block.next()) {
        const QRectF bounds = blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        for (int i = 0; block.isVisible() && i < layout->lineCount(); ++i) {
            const QTextLine row = layout->lineAt(i);
            const bool last_row = i == layout->lineCount() - 1;
            EditorMark::Kind kind = EditorMark::Wrap;
            if (last_row) kind = block.next().isValid() ? EditorMark::Return : EditorMark::EndOfFile;
            const QPointF at =
                offset + layout->position() + QPointF(row.x() + row.naturalTextWidth(), row.y());
            const qreal mark_width =
                kind == EditorMark::EndOfFile ? metrics.horizontalAdvance(QStringLiteral("[EOF]")) : width;
            marks.push_back(
                {kind, block.blockNumber(), QRectF(at.x() + 1, at.y(), mark_width, row.height())});
        }
        offset.ry() += bounds.height();
    }
    return marks;
}

void EditorWidget::DrawMark(QPainter& painter, const EditorMark& mark) const {
    const QRectF& r = mark.rect;
    if (mark.kind == EditorMark::EndOfFile) {
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("[EOF]"));
        return;
    }
    // Small arrows in the space of one character: down and back to the left for a line
    // break, back to the left for a row that goes on below.
    const qreal left = r.left() + r.width() * 0.15;
    const qreal right = r.left() + r.width() * 0.8;
    const qreal middle = r.top() + r.height() * 0.6;
    const qreal head = r.width() * 0.25;
    if (mark.kind == EditorMark::Return)
        painter.drawLine(QPointF(right, r.top() + r.height() * 0.25), QPointF(right, middle));
    painter.drawLine(QPointF(right, middle), QPointF(left, middle));
    painter.drawLine(QPointF(left, middle), QPointF(left + head, middle - head));
    painter.drawLine(QPointF(left, middle), QPointF(left + head, middle + head));
}

void EditorWidget::paintEvent(QPaintEvent* event) {
    ColourShownLines();
    QPlainTextEdit::paintEvent(event);
    QPainter painter(viewport());
    painter.setPen(MarkColor());
    painter.setFont(font());
    for (const EditorMark& mark : ShownMarks())
        if (mark.rect.intersects(QRectF(event->rect()))) DrawMark(painter, mark);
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
