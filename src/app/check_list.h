#pragma once

#include <QStringList>

class QListWidget;
class QListWidgetItem;

namespace zq {

// The check lists of the single-send page are list widgets whose items carry a tick box.
QListWidgetItem* AddCheckListItem(QListWidget* list, const QString& text, bool ticked);
// Sets the tick of every item.
void TickAll(QListWidget* list, bool ticked);
// The texts of the ticked items, in list order.
QStringList TickedItems(const QListWidget* list);

}  // namespace zq
