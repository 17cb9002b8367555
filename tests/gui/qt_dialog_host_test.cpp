#include "app/qt_dialog_host.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/code_page.h"

namespace zq {
namespace {

// Waits for the message box that a blocking call will open, then hands it to act.
// Installed before the call; runs inside the box's own event loop.
void WhenBoxShows(std::function<void(QMessageBox*)> act) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        act(box);
    });
    poll->start();
}

TEST(QtDialogHost, ErrorBoxHasErrorIconTextAndOneOkButton) {
    QtDialogHost host;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    WhenBoxShows([&](QMessageBox* box) {
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        QTest::keyClick(box, Qt::Key_Return);
    });
    host.ShowError(Sjis("サイトURLが入力されていません"));
    EXPECT_EQ(text, QStringLiteral("サイトURLが入力されていません"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
}

TEST(QtDialogHost, QuestionAnswers) {
    enum class Act { Enter, Escape, CloseFromTitleBar, ClickYes, ClickNo };
    struct Case {
        const char* name;
        bool default_no;
        Act act;
        DialogResult expected;
    };
    const Case cases[] = {
        {"Enter takes the default Yes", false, Act::Enter, DialogResult::Yes},
        {"Enter takes the default No", true, Act::Enter, DialogResult::No},
        {"Escape answers No", false, Act::Escape, DialogResult::No},
        {"Escape answers No with default No", true, Act::Escape, DialogResult::No},
        {"closing from the title bar is Cancel", false, Act::CloseFromTitleBar, DialogResult::Cancel},
        {"Yes button", true, Act::ClickYes, DialogResult::Yes},
        {"No button", false, Act::ClickNo, DialogResult::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtDialogHost host;
        QString text;
        WhenBoxShows([&](QMessageBox* box) {
            text = box->text();
            switch (c.act) {
                case Act::Enter:
                    QTest::keyClick(box, Qt::Key_Return);
                    break;
                case Act::Escape:
                    QTest::keyClick(box, Qt::Key_Escape);
                    break;
                case Act::CloseFromTitleBar:
                    box->close();
                    break;
                case Act::ClickYes:
                    box->button(QMessageBox::Yes)->click();
                    break;
                case Act::ClickNo:
                    box->button(QMessageBox::No)->click();
                    break;
            }
        });
        EXPECT_EQ(host.AskYesNo(Sjis("Ping送信失敗ログをクリアします"), c.default_no), c.expected);
        EXPECT_EQ(text, QStringLiteral("Ping送信失敗ログをクリアします"));
    }
}

}  // namespace
}  // namespace zq
