// Single send through the real window: typed site, ticked servers on local servers, the
// sender at work, Stop, Abort, the logs and closing the window during a run.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>

#include "app/editor_widget.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "core/text/mb_string.h"
#include "ping/send_log.h"
#include "platform/code_page.h"
#include "support/local_ping_server.h"
#include "support/ping_replies.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "window_parts.h"

namespace zq {
namespace {

using test::Q;
using test::WithoutStamps;

// Each test gets a fresh window started on its own temporary data folder, with a scripted dialog
// host that answers its boxes, a local ping server and a silent server that accepts requests but
// never answers them.
class SingleSend : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        form->show();
        // The window must be exposed before the tests click and trigger its parts; StartUp's
        // result is not checked here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        // Any request held on the slow path is let go before the window is destroyed, so a sender
        // still waiting on it can finish first.
        server.ReleaseSlow();
        form.reset();
    }

    // Types the site, puts the servers into the common list and rebuilds the check lists.
    void Prepare(const QString& url, const QString& title, const QStringList& servers) {
        Part<QLineEdit>("siteUrlEdit")->setText(url);
        Part<QLineEdit>("siteTitleEdit")->setText(title);
        // The servers are joined with CRLF, the line break these editors take.
        Part<EditorWidget>("commonServersEditor")->SetAllText(servers.join(QStringLiteral("\r\n")));
        // Rebuilding fills the check lists from the editors; the first test checks that three
        // servers give three rows.
        Click("drawServersButton");
    }
    void Send() {
        // The answer is queued before the trigger because the action asks for confirmation while
        // it runs; without it the send would not start.
        dialogs.Answer(DialogResult::Yes);
        Part<QAction>("sendSingleAction")->trigger();
    }
    template <typename T = QWidget>
    T* Part(const char* name) const {
        return test::FindPart<T>(form.get(), name);
    }
    void Click(const char* button) const { test::ClickPart(form.get(), button); }
    void Trigger(const char* action) const { test::TriggerPart(form.get(), action); }
    QString Url(const char* path) const { return QString::fromStdString(server.Url(path)); }
    // Counts the rows of the queue view, which can lag the queue itself until the sender's next
    // take.
    int QueueRows() const { return Part<QTableView>("pingQueueList")->model()->rowCount(); }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    test::LocalPingServer server;
    test::SilentServer silent;
    // Declared last, so it is destroyed before the servers and the dialog host it talks to.
    std::unique_ptr<MainWindow> form;
};

TEST_F(SingleSend, PingsTheTickedServersAndLogsEveryVerdict) {
    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    // The trailing space of the URL and the spaces around the title are dropped: the logged name
    // is the bare title.
    Prepare(QStringLiteral("http://blog.example/ "), QStringLiteral(" 日記 "),
            {Url("/ok"), Url("/no"), stuck});
    ASSERT_EQ(Part<QListWidget>("commonServersList")->count(), 3);
    // Stop and Abort stay disabled until a run starts.
    EXPECT_FALSE(Part<QAction>("stopSendingAction")->isEnabled());
    EXPECT_FALSE(Part<QAction>("abortSendingAction")->isEnabled());

    Send();
    EXPECT_EQ(dialogs.shown().back().message, Sjis("単発Ping送信を開始します\r\n\r\nPing送信先: 3件"));
    // Starting a send switches to the send log page.
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("sendLogPage"));
    EXPECT_TRUE(Part<QAction>("stopSendingAction")->isEnabled());
    EXPECT_TRUE(Part<QAction>("abortSendingAction")->isEnabled());

    // The third server never answers: its start line stays until Stop cuts it.
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    // While the silent server holds the third ping, the status shows only that ping's start line.
    EXPECT_EQ(WithoutStamps({form->StatusText()}),
              QStringList{Q(PingStartLine("T", stuck.toStdString(), 1))});
    // The queue is already empty, because the stuck server was the last one taken.
    EXPECT_EQ(QueueRows(), 0);
    Part<QAction>("stopSendingAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    // The actions are refreshed explicitly before their state is checked.
    form->UpdateActions();
    EXPECT_FALSE(Part<QAction>("stopSendingAction")->isEnabled());
    EXPECT_FALSE(Part<QAction>("abortSendingAction")->isEnabled());

    const std::string name = Sjis("日記");
    // The cut ping is logged as a failure with the reason 中止しました, and the completion line sits
    // between two empty lines.
    const QStringList expected_log = {
        Q(PingSuccessLine("T", name, Url("/ok").toStdString(), "Thanks")),
        Q(PingFailureLine("T", name, Url("/no").toStdString(), "Go away", test::kPingRefusedCleaned)),
        Q(PingFailureLine("T", name, stuck.toStdString(), Sjis("中止しました"), "")),
        QString(),
        Q(TrimTrailingLineBreaks(PingCompletionLine("T"))),
        QString(),
    };
    EXPECT_EQ(WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines()), expected_log);
    // The failure log gets only the two failures, in the order they happened.
    EXPECT_EQ(WithoutStamps(Part<EditorWidget>("failureLogEditor")->Lines()),
              (QStringList{Q(PingFailureLogLine("T", name, Url("/no").toStdString(), "Go away",
                                                test::kPingRefusedCleaned)),
                           Q(PingFailureLogLine("T", name, stuck.toStdString(), Sjis("中止しました"), ""))}));
    EXPECT_EQ(WithoutStamps({form->StatusText()}),
              QStringList{Q(TrimTrailingLineBreaks(PingCompletionLine("T")))});
}

TEST_F(SingleSend, RefusesMissingInputAndStopsWhenDeclined) {
    struct Row {
        QString url, title;
        const char* error;  // nullptr: the input passes and the confirmation is declined
    };
    // Blank input, a lone slash and a title of only full-width and ordinary spaces are refused; a
    // slash with spaces around it passes.
    const Row rows[] = {
        {QStringLiteral("  "), QStringLiteral("t"), "サイトURLが入力されていません"},
        {QStringLiteral(" / "), QStringLiteral("t"), nullptr},  // the slash is not the last character
        {QStringLiteral("/"), QStringLiteral("t"), "サイトURLが入力されていません"},
        {QStringLiteral("http://x"), QStringLiteral("　 "), "サイトタイトルが入力されていません"},
        {QStringLiteral("http://x"), QStringLiteral("t"), nullptr},
    };
    for (const auto& r : rows) {
        Prepare(r.url, r.title, {Url("/ok")});
        const size_t before = dialogs.shown().size();
        // A No answer is queued only for rows that reach the confirmation, so it cannot be used up
        // by an error box.
        if (!r.error) dialogs.Answer(DialogResult::No);
        Trigger("sendSingleAction");
        // Each attempt shows exactly one box, either the error or the question.
        ASSERT_EQ(dialogs.shown().size(), before + 1) << r.url.toStdString();
        const auto& shown = dialogs.shown().back();
        if (r.error) {
            EXPECT_EQ(shown.kind, test::ScriptedDialogHost::Shown::Kind::Error);
            EXPECT_EQ(shown.message, Sjis(r.error));
        } else {
            EXPECT_EQ(shown.kind, test::ScriptedDialogHost::Shown::Kind::Question);
        }
        // Neither a refusal nor a declined confirmation queues anything or leaves the single-send
        // page.
        EXPECT_FALSE(form->State().sending);
        EXPECT_EQ(form->State().pingQueue.Count(), 0);
        EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("singleSendPage"));
    }
}

TEST_F(SingleSend, ASecondSendJoinsTheRunningQueue) {
    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {stuck, Url("/ok")});
    Send();
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    EXPECT_EQ(WithoutStamps({form->StatusText()}),
              QStringList{Q(PingStartLine("T", stuck.toStdString(), 2))});

    // While the first server hangs, a second send adds its two lines behind the waiting one.
    Prepare(QStringLiteral("http://b"), QStringLiteral("B"), {Url("/ok"), Url("/no")});
    Send();
    // The queue holds three entries: the /ok still waiting from the first send plus the two from
    // the second.
    EXPECT_EQ(form->State().pingQueue.Count(), 3);
    EXPECT_EQ(QueueRows(), 1);  // the view follows at the next take
    form->StopSending();
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    const QStringList log = WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines());
    ASSERT_EQ(log.size(), 7);
    EXPECT_EQ(log[1], Q(PingSuccessLine("T", "A", Url("/ok").toStdString(), "Thanks")));
    EXPECT_EQ(log[2], Q(PingSuccessLine("T", "B", Url("/ok").toStdString(), "Thanks")));
    // Only the start of the line is fixed, because the text after the server's answer may vary.
    EXPECT_TRUE(log[3].startsWith(Q(PingFailureLine("T", "B", Url("/no").toStdString(), "Go away", ""))));
}

TEST_F(SingleSend, AbortEmptiesTheQueueAndLetsTheRequestFinish) {
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {Url("/slow"), Url("/ok"), Url("/ok")});
    Send();
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(Url("/slow")), 5000);
    // While /slow is held, the two /ok pings wait in the queue.
    EXPECT_EQ(QueueRows(), 2);
    Part<QAction>("abortSendingAction")->trigger();
    // Abort empties both the view and the queue at once, before the held request ends.
    EXPECT_EQ(QueueRows(), 0);
    EXPECT_EQ(form->State().pingQueue.Count(), 0);
    // The log below shows that /slow still succeeds after being released: Abort does not cut the
    // request in flight.
    server.ReleaseSlow();
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    // The aborted run ends as every run does: its take from the empty queue shows an
    // empty line before the completion line.
    EXPECT_EQ(WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines()),
              (QStringList{Q(PingSuccessLine("T", "A", Url("/slow").toStdString(), "Thanks")), QString(),
                           Q(TrimTrailingLineBreaks(PingCompletionLine("T"))), QString()}));
}

TEST_F(SingleSend, ClosingDuringARunSavesTheFailureLogAndEndsTheSender) {
    // Three lines are written to the failure log file before a new window reads it.
    test::WriteBytes(home.File(kFailureLogFileName), "one\r\ntwo\r\nthree\r\n");
    form.reset();  // one window at a time on a data folder: the other holds its lock
    form = std::make_unique<MainWindow>();
    ASSERT_TRUE(form->StartUp(home.path()));
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->Lines(), (QStringList{"one", "two", "three"}));
    form->show();

    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {Url("/no"), stuck, Url("/ok")});
    Send();
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    // The editor now holds four lines: the three loaded from the file plus the failure from /no.
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 4);
    form->close();
    // Sending is already off when close returns, so close waits for the sender to end.
    EXPECT_FALSE(form->State().sending);
    // The cut ping's failure line came after the file was written.
    const std::string saved = test::ReadBytes(home.File(kFailureLogFileName));
    // rfind at position 0 tests for a prefix: the file holds the old lines followed by a new line
    // starting with a bracket.
    EXPECT_EQ(saved.rfind("one\r\ntwo\r\nthree\r\n[", 0), 0u);
    // Four line breaks mean only the /no failure was added to the file.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 4);
    // The cut ping's failure still reaches the editor, giving it five lines.
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 5);
    form.reset();  // the lists go only after the sender has ended
}

TEST_F(SingleSend, FilesThatCannotBeSavedAreReportedAtClose) {
    Part<EditorWidget>("failureLogEditor")->AppendLine(QStringLiteral("kept"));
    dialogs.Answer(DialogResult::No);   // the catalogue: close anyway
    dialogs.Answer(DialogResult::Yes);  // the failure log: try again
    dialogs.Answer(DialogResult::No);   // then close anyway
    {
        // No file fits, as on a full disk (the tests run as root, whom file modes do not stop).
        test::FileSizeLimit nothing_fits(1);
        // The limit is lifted when this block ends, after close has tried to save both files.
        form->close();
    }
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_NE(dialogs.shown()[0].message.find(home.File("Blogs.dat")), std::string::npos);
    EXPECT_NE(dialogs.shown()[1].message.find(home.File("PingsFaultList.dat")), std::string::npos);
    // The retry fails again and shows the same message.
    EXPECT_EQ(dialogs.shown()[2].message, dialogs.shown()[1].message);
}

TEST_F(SingleSend, ClearingTheFailureLogAsksWithNoAsTheDefault) {
    Part<EditorWidget>("failureLogEditor")->SetAllText(QStringLiteral("a\r\nb"));
    // No is answered first, so the log must survive the first click.
    dialogs.Answer(DialogResult::No);
    Click("clearFailureLogButton");
    // Clearing first shows the failure log tab.
    EXPECT_EQ(Part<QTabWidget>("logTabs")->currentWidget(), Part<QWidget>("failureLogTab"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("Ping送信失敗ログをクリアします"));
    // The question is asked with No as its default.
    EXPECT_TRUE(dialogs.shown()[0].default_no);
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 2);
    dialogs.Answer(DialogResult::Yes);
    Click("clearFailureLogButton");
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 0);
}

TEST_F(SingleSend, TheDrawTicksServersOfTheSelectedList) {
    Part<EditorWidget>("selectedServersEditor")->SetAllText(QStringLiteral("s1\r\n  S2  \r\ns3\r\ns4\r\ns5"));
    // With a draw count of 2, exactly two of the five selected servers get ticked.
    Part<QSpinBox>("singleDrawCountSpin")->setValue(2);
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {QStringLiteral("http://c")});
    ASSERT_EQ(Part<QListWidget>("selectedServersList")->count(), 5);
    int ticked = 0;
    for (int i = 0; i < 5; ++i)
        ticked += Part<QListWidget>("selectedServersList")->item(i)->checkState() == Qt::Checked;
    EXPECT_EQ(ticked, 2);
    // The spaces around S2 are trimmed, but its case is kept.
    EXPECT_EQ(Part<QListWidget>("selectedServersList")->item(1)->text(), QStringLiteral("S2"));

    // A draw count of 0 unticks every selected server.
    Part<QSpinBox>("singleDrawCountSpin")->setValue(0);
    Click("drawServersButton");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Part<QListWidget>("selectedServersList")->item(i)->checkState(), Qt::Unchecked);

    // The personal servers of a site show in the upper list after a rebuild with its URL,
    // matched ignoring case.
    form->State().personalPings.SetValue("http://Site", "http://p1##CRLF##http://p2");
    Part<QLineEdit>("siteUrlEdit")->setText(QStringLiteral("HTTP://site"));
    Click("drawServersButton");
    QStringList upper;
    for (int i = 0; i < Part<QListWidget>("commonServersList")->count(); ++i)
        upper << Part<QListWidget>("commonServersList")->item(i)->text();
    // The personal servers follow the common one, in their stored order.
    EXPECT_EQ(upper, (QStringList{"http://c", "http://p1", "http://p2"}));
}

}  // namespace
}  // namespace zq
