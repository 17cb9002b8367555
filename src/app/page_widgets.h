#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/app_icons.h"

class QAbstractButton;
class QAction;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace zq {

class EditorWidget;

// The pieces every page of the main window is built from, each given its object name,
// which is also the name of the member that keeps it.

QVBoxLayout* StackLayout(QWidget* page);
// Tabs of pages inside a page, drawn flat like the window's own.
QTabWidget* NewPageTabs(const char* name);
// A tab page that holds one widget filling it.
QWidget* WrapPage(const char* name, QWidget* content);
EditorWidget* NewEditor(const char* name);
// A check list that shows placeholder while it is empty.
QListWidget* NewCheckList(const char* name, const QString& placeholder);
QTableView* NewListView(const char* name);

QToolBar* NewToolBar(const char* name, QWidget* parent);
QToolButton* AddButton(QToolBar* bar, const char* name, AppIcon icon, const QString& hint);
// A button that shows and runs one of the window's actions, with its picture and hint.
QToolButton* AddActionButton(QToolBar* bar, const char* name, QAction* action);
// A count from 0 to 100, starting at 0, with its hint.
QSpinBox* AddCountSpin(QToolBar* bar, const char* name, const QString& hint);
// Gives a control its tooltip, which says what it does, also as its accessible
// description (its label or caption stays its accessible name).
void GiveToolTip(QWidget* control, const QString& tip);
// The same for each tab of tabs, in order.
void GiveTabToolTips(QTabWidget* tabs, const QStringList& tips);
// A widget on a tool bar is shown and hidden through the tool bar's action for it.
void HideOnToolBar(QToolBar* bar, QWidget* widget);

// Gives the first pane of a two-pane splitter size pixels, the other the rest; before
// the splitter is shown, the size it will keep when it is.
void SetFirstPaneSize(QSplitter* splitter, int size);

// Every tab widget inside window shows its first page, whichever was last current.
void ShowFirstPages(QWidget* window);
// Gives a control its keys and shows them after its hint, in the tooltip only: the hint
// stays its accessible name, the tooltip with the keys is its accessible description.
// keys_text is how the keys are written for the user ("Ctrl+Enter").
void GiveKeys(QAbstractButton* button, const QList<QKeySequence>& keys, const QString& keys_text);
void GiveKeys(QAction* action, const QList<QKeySequence>& keys, const QString& keys_text);
// The tooltip of a hint followed by its keys.
QString HintWithKeys(const QString& hint, const QString& keys_text);

}  // namespace zq
