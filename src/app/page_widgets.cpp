/*
 * Factory helpers that create the main window's pages, tool bars and controls, each given an
 * object name from a Latin-1 C string so it can be found by name later. Widgets come back without
 * a parent, except tool bars and the controls added to a bar, so the caller's layout or addTab
 * takes ownership. The tooltip helpers also copy each hint into the accessible description.
 * GiveKeys adds the key text to the tooltip and keeps the bare hint as the accessible name.
 * SetFirstPaneSize and ShowFirstPages adjust layouts after construction.
 */
#include "app/page_widgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QListWidget>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/check_list.h"
#include "app/editor_widget.h"

namespace zq {

// Zero margins and spacing let a page's single child fill it edge to edge. The layout is installed
// on page, which owns it.
QVBoxLayout* StackLayout(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QTabWidget* NewPageTabs(const char* name) {
    auto* pages = new QTabWidget;
    pages->setObjectName(QString::fromLatin1(name));
    pages->setDocumentMode(true);
    return pages;
}

QWidget* WrapPage(const char* name, QWidget* content) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    StackLayout(page)->addWidget(content);
    return page;
}

EditorWidget* NewEditor(const char* name) {
    auto* editor = new EditorWidget;
    editor->setObjectName(QString::fromLatin1(name));
    return editor;
}

QListWidget* NewCheckList(const char* name, const QString& placeholder) {
    auto* list = new CheckListWidget;
    list->setPlaceholderText(placeholder);
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

QTableView* NewListView(const char* name) {
    auto* view = new QTableView;
    view->setObjectName(QString::fromLatin1(name));
    return view;
}

QToolBar* NewToolBar(const char* name, QWidget* parent) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QString::fromLatin1(name));
    // The bar defaults to small 16-pixel icons with no text and cannot be dragged. A button can
    // still override the text style for itself.
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setMovable(false);
    return bar;
}

// The hint serves as tooltip, accessible name and accessible description. The icon is loaded with
// the bar's style so it matches the bar.
QToolButton* AddButton(QToolBar* bar, const char* name, AppIcon icon, const QString& hint) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(LoadAppIcon(icon, bar->style()));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setAccessibleDescription(hint);
    button->setAutoRaise(true);
    // addWidget wraps the button in an action owned by bar, and that action is what HideOnToolBar
    // hides.
    bar->addWidget(button);
    return button;
}

QToolButton* AddActionButton(QToolBar* bar, const char* name, QAction* action) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    // The button shows the action's icon and text and triggers it. The accessible texts are copied
    // at this moment, so later changes to the action's text do not reach them.
    button->setDefaultAction(action);
    button->setAccessibleName(action->text());
    button->setAccessibleDescription(action->toolTip());
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

QSpinBox* AddCountSpin(QToolBar* bar, const char* name, const QString& hint) {
    auto* spin = new QSpinBox(bar);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(0, 100);
    spin->setValue(0);
    spin->setToolTip(hint);
    spin->setAccessibleName(hint);
    bar->addWidget(spin);
    return spin;
}

void GiveToolTip(QWidget* control, const QString& tip) {
    control->setToolTip(tip);
    control->setAccessibleDescription(tip);
}

void GiveTabToolTips(QTabWidget* tabs, const QStringList& tips) {
    // Stops at the shorter of the two lists: extra tips are ignored and extra tabs keep no
    // tooltip.
    for (int i = 0; i < tabs->count() && i < tips.size(); ++i) tabs->setTabToolTip(i, tips[i]);
}

void HideOnToolBar(QToolBar* bar, QWidget* widget) {
    // Hiding a widget added with addWidget directly does not work on a QToolBar, so the action the
    // bar made for it is hidden instead.
    for (QAction* action : bar->actions())
        if (bar->widgetForAction(action) == widget) action->setVisible(false);
}

void SetFirstPaneSize(QSplitter* splitter, int size) {
    // Example: sizes {300, 200} give a total of 500, and size 350 sets {350, 150}. Before the
    // splitter is shown the total may be 0, and the second pane then gets 1.
    const QList<int> sizes = splitter->sizes();
    int total = 0;
    for (int s : sizes) total += s;
    // The other pane takes what is left; the stretch factors share out any difference
    // once the splitter has its real size.
    splitter->setSizes({size, std::max(total - size, 1)});
}

void ShowFirstPages(QWidget* window) {
    // findChildren searches recursively, so tab widgets nested inside pages are reset too.
    for (QTabWidget* pages : window->findChildren<QTabWidget*>()) pages->setCurrentIndex(0);
}

QString HintWithKeys(const QString& hint, const QString& keys_text) {
    // Example: hint "Send" with keys "Ctrl+Enter" gives "Send (Ctrl+Enter)".
    return hint + QStringLiteral(" (") + keys_text + QLatin1Char(')');
}

void GiveKeys(QAbstractButton* button, const QList<QKeySequence>& keys, const QString& keys_text) {
    // The accessible name is preferred because after an earlier call the tooltip already carries
    // the keys; a second call therefore does not repeat the key text.
    const QString hint = button->accessibleName().isEmpty() ? button->toolTip() : button->accessibleName();
    // A button takes one key sequence; the rest come as shortcuts of the button's window.
    if (!keys.isEmpty()) button->setShortcut(keys.first());
    button->setToolTip(HintWithKeys(hint, keys_text));
    button->setAccessibleName(hint);
    button->setAccessibleDescription(button->toolTip());
}

void GiveKeys(QAction* action, const QList<QKeySequence>& keys, const QString& keys_text) {
    // Unlike a button, the action takes every sequence. Its tooltip is built from the action's
    // text, not from its current tooltip.
    action->setShortcuts(keys);
    action->setToolTip(HintWithKeys(action->text(), keys_text));
}

}  // namespace zq
