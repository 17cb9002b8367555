/*
 * Helpers for tick-box lists: items made here carry a user tick box, and the helpers set or read
 * every tick, or rebuild a list while carrying ticks over by item text. CheckListWidget paints a
 * faded hint over its viewport while empty.
 */
#include "app/check_list.h"

#include <QHash>
#include <QListWidget>
#include <QPainter>

namespace zq {

QListWidgetItem* AddCheckListItem(QListWidget* list, const QString& text, bool ticked) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    return item;
}

void TickAll(QListWidget* list, bool ticked) {
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

QStringList TickedItems(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out.append(list->item(i)->text());
    return out;
}

// Ticks are keyed by text, so duplicate texts take the last one's tick. Example: old "a" ticked;
// refilling with "a","b" and ticked_when_new false leaves "a" ticked, "b" not.
void RefillKeepingTicks(QListWidget* list, const QStringList& items, bool ticked_when_new) {
    QHash<QString, bool> ticks;
    for (int i = 0; i < list->count(); ++i)
        ticks.insert(list->item(i)->text(), list->item(i)->checkState() == Qt::Checked);
    list->clear();
    for (const QString& text : items) AddCheckListItem(list, text, ticks.value(text, ticked_when_new));
}

void CheckListWidget::setPlaceholderText(const QString& text) {
    placeholder_ = text;
    setAccessibleDescription(text);
    // Repaints at once so a changed hint shows without waiting.
    viewport()->update();
}

void CheckListWidget::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    // The base paints first, so the hint sits on top, and only over an empty list.
    if (count() > 0 || placeholder_.isEmpty()) return;
    QPainter painter(viewport());
    QColor color = palette().color(QPalette::Text);
    // Half alpha marks it as a hint, not an item.
    color.setAlpha(128);
    painter.setPen(color);
    painter.drawText(viewport()->rect().adjusted(8, 6, -8, -6),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
}

}  // namespace zq
