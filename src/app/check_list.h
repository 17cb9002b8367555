#pragma once

#include <QListWidget>
#include <QStringList>
#include <string>
#include <vector>

namespace zq {

// A list of servers with tick boxes that says, while it is empty, what would fill it.
class CheckListWidget final : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(QString placeholderText READ placeholderText WRITE setPlaceholderText)
public:
    using QListWidget::QListWidget;
    QString placeholderText() const { return placeholder_; }
    void setPlaceholderText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString placeholder_;
};

// The check lists of the single-send page are list widgets whose items carry a tick box.
QListWidgetItem* AddCheckListItem(QListWidget* list, const QString& text, bool ticked);
// Sets the tick of every item.
void TickAll(QListWidget* list, bool ticked);
// The texts of the ticked items, in list order.
QStringList TickedItems(const QListWidget* list);
// Fills the list with items anew; an item that was there keeps its tick, a new one gets
// ticked_when_new.
void RefillKeepingTicks(QListWidget* list, const QStringList& items, bool ticked_when_new);

}  // namespace zq
