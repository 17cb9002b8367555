/*
 * Drives QtDialogHost's blocking dialogs from inside their own modal loops. Before each call, a
 * polling timer is armed; it finds the active modal dialog, records what the test needs (text,
 * icon, button count, title or width), then answers it by key, click or close so the blocking call
 * can return. The tests then compare the returned DialogResult with the action taken. They also
 * check that the error, question and text-input dialogs are each at least TitleBarWidth wide for
 * their own title. Each timer stops and schedules its own deletion once it has acted, so a dialog
 * is handled only once.
 */
#include "app/qt_dialog_host.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/dialog_width.h"
#include "platform/code_page.h"

namespace zq {
namespace {

// Waits for the message box that a blocking call will open, then hands it to act.
// Installed before the call; runs inside the box's own event loop.
void WhenBoxShows(std::function<void(QMessageBox*)> act) {
    // Has no parent; it is freed by its own deleteLater once a visible box has been found.
    auto* poll = new QTimer;
    // Polls every 10 ms; the nested modal loop of the blocking call keeps servicing the timer
    // while it waits.
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Any other modal widget, or a box not yet shown, is passed over until a later tick.
        if (!box || !box->isVisible()) return;
        // Stopped before act runs, so events processed during act cannot fire this lambda again
        // for the same box.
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
    // Capturing by reference holds because ShowError below blocks in this frame until the box
    // closes.
    WhenBoxShows([&](QMessageBox* box) {
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        // Return presses the single button, which ends the box's loop and lets ShowError return.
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
    // Escape answers No while closing from the title bar answers Cancel, so the table tells the
    // two ways out apart; default_no decides only what Enter picks.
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
        // A fresh host for each case, so nothing carries over from the previous answer.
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
                    // close() ends the box without pressing any button, the path a title-bar close
                    // takes, which the host reports as Cancel.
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

// Short Japanese messages under the program's long title: the boxes size themselves by
// their text, and the desktop cut the title ("Ping送信ツール Tavi…").
TEST(QtDialogHost, DialogsAreWideEnoughForTheirTitles) {
    QtDialogHost host;
    struct Seen {
        QString title;
        int width = 0;
    };
    // Escape dismisses each of the three kinds once its title and width have been read.
    const auto record = [](Seen& seen, QDialog* dialog) {
        seen.title = dialog->windowTitle();
        seen.width = dialog->width();
        QTest::keyClick(dialog, Qt::Key_Escape);
    };
    // The same polling as WhenBoxShows, widened to any QDialog so the text-input dialog is caught
    // as well.
    const auto when_dialog_shows = [](std::function<void(QDialog*)> act) {
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            act(dialog);
        });
        poll->start();
    };

    Seen error, question, input;
    when_dialog_shows([&](QDialog* d) { record(error, d); });
    host.ShowError(Sjis("サイトURLが入力されていません"));
    when_dialog_shows([&](QDialog* d) { record(question, d); });
    host.AskYesNo(Sjis("削除しますか？"), false);
    when_dialog_shows([&](QDialog* d) { record(input, d); });
    host.AskText(Sjis("カテゴリの追加と変更をします"), Sjis("カテゴリ名"), "");

    for (const Seen* seen : {&error, &question, &input}) {
        SCOPED_TRACE(seen->title.toStdString());
        ASSERT_FALSE(seen->title.isEmpty());
        // Each dialog must be at least as wide as TitleBarWidth measures for its title, so the
        // title is not cut.
        EXPECT_GE(seen->width, TitleBarWidth(seen->title));
    }
    // The error box takes the application name as its title; the text dialog takes AskText's first
    // argument.
    EXPECT_EQ(error.title, QApplication::applicationName());
    EXPECT_EQ(input.title, QStringLiteral("カテゴリの追加と変更をします"));
}

}  // namespace
}  // namespace zq
