#include "app/dialog_width.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <algorithm>

namespace zq {
namespace {

// The window icon, the minimise, maximise and close buttons and the frame's margins.
constexpr int kTitleBarRoom = 160;

int BoldWidth(QFont font, const QString& text) {
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(text);
}

}  // namespace

int TitleBarWidth(const QString& title) {
    // The desktop draws the title in its own font, which a program cannot ask for; the
    // larger of the system's title font and the window font, bold, is a safe guess.
    const int text = std::max(BoldWidth(QFontDatabase::systemFont(QFontDatabase::TitleFont), title),
                              BoldWidth(QApplication::font(), title));
    return text + kTitleBarRoom;
}

namespace {

// A spacer of the width across the layout: both kinds of dialog fix their size from
// their layout's minimum when they are shown, which overrides a minimum width set on the
// dialog itself.
void AddWidthSpacer(QDialog& dialog) {
    // An input dialog builds its layout only when asked for its size.
    (void)dialog.sizeHint();
    QLayout* layout = dialog.layout();
    if (!layout) {
        dialog.setMinimumWidth(std::max(dialog.minimumWidth(), TitleBarWidth(dialog.windowTitle())));
        return;
    }
    const QMargins margins = layout->contentsMargins();
    const int width = TitleBarWidth(dialog.windowTitle()) - margins.left() - margins.right();
    auto* spacer = new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
        grid->addItem(spacer, grid->rowCount(), 0, 1, grid->columnCount());
    else
        layout->addItem(spacer);
}

}  // namespace

void WidenForTitle(QMessageBox& box) {
    AddWidthSpacer(box);
}

void WidenForTitle(QDialog& dialog) {
    AddWidthSpacer(dialog);
}

}  // namespace zq
