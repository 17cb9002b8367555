/*
 * Implements the program's DialogHost with modal Qt dialogs parented to whichever window is
 * active. It converts the program's CP932 strings to and from QString. Each call runs its own
 * event loop through exec() and returns only when the user answers. AskYesNo tells three outcomes
 * apart: Yes, No or Escape, and a close from the title bar, which QuestionBox records. The file
 * dialogs return paths in the local 8-bit file-name encoding.
 */
#include "app/qt_dialog_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/dialog_width.h"
#include "app/qt_text.h"

namespace zq {
namespace {

// QMessageBox turns a close from the title bar into a press of its escape button, which
// would make it indistinguishable from Escape (No). This box remembers that it was closed
// that way, so the question can answer Cancel.
class QuestionBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool closed_from_title_bar() const { return closed_from_title_bar_; }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The flag is set before the base class turns the close into the escape button's answer.
        closed_from_title_bar_ = true;
        QMessageBox::closeEvent(event);
    }

private:
    bool closed_from_title_bar_ = false;
};

QWidget* BoxParent() {
    // This is null when no window of the application is active, and the box then opens without a
    // parent.
    return QApplication::activeWindow();
}

}  // namespace

void QtDialogHost::ShowError(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), FromCp932(message),
                    QMessageBox::Ok, BoxParent());
    WidenForTitle(box);
    box.exec();
}

DialogResult QtDialogHost::AskYesNo(const std::string& message, bool default_no) {
    QuestionBox box(QMessageBox::Question, QApplication::applicationName(), FromCp932(message),
                    QMessageBox::Yes | QMessageBox::No, BoxParent());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    // With default_no, Enter answers No.
    box.setDefaultButton(default_no ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    WidenForTitle(box);
    const int answer = box.exec();
    // Checked before the answer, because a title-bar close also returns the No button's code.
    if (box.closed_from_title_bar()) return DialogResult::Cancel;
    return answer == QMessageBox::Yes ? DialogResult::Yes : DialogResult::No;
}

std::optional<std::string> QtDialogHost::AskText(const std::string& title, const std::string& prompt,
                                                 const std::string& initial) {
    QInputDialog dialog(BoxParent());
    dialog.setWindowTitle(FromCp932(title));
    dialog.setLabelText(FromCp932(prompt));
    dialog.setTextValue(FromCp932(initial));
    WidenForTitle(dialog);
    // Cancel or close gives nullopt. An accepted empty text comes back as an empty string, not
    // nullopt.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return ToCp932(dialog.textValue());
}

std::optional<std::string> QtDialogHost::AskOpenFileName() {
    const QString path = QFileDialog::getOpenFileName(BoxParent());
    // An empty path means the user cancelled the dialog.
    if (path.isEmpty()) return std::nullopt;
    // encodeName gives the path in the local 8-bit file-system encoding, not CP932.
    return QFile::encodeName(path).toStdString();
}

std::optional<std::string> QtDialogHost::AskSaveFileName() {
    const QString path = QFileDialog::getSaveFileName(BoxParent());
    if (path.isEmpty()) return std::nullopt;
    return QFile::encodeName(path).toStdString();
}

}  // namespace zq
