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

class SingleSend : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        // One ping after another, in the list's order; SeveralAtOnce below sends as the
        // window does by default.
        form->State().pingsAtOnce = 1;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        server.ReleaseSlow();
        form.reset();
    }

    // Types the site, puts the servers into the common list and rebuilds the check lists.
    void Prepare(const QString& url, const QString& title, const QStringList& servers) {
        Part<QLineEdit>("siteUrlEdit")->setText(url);
        Part<QLineEdit>("siteTitleEdit")->setText(title);
        Part<EditorWidget>("commonServersEditor")->SetAllText(servers.join(QStringLiteral("\r\n")));
        Click("drawServersButton");
    }
    void Send() {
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
    int QueueRows() const { return Part<QTableView>("pingQueueList")->model()->rowCount(); }
    // The queue view's row: its four cells and its tooltip (the mark of a line under way).
    QStringList QueueRow(int row) const {
        QAbstractItemModel* model = Part<QTableView>("pingQueueList")->model();
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) cells << model->index(row, c).data().toString();
        cells << model->index(row, 0).data(Qt::ToolTipRole).toString();
        return cells;
    }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    test::LocalPingServer server;
    test::SilentServer silent;
    std::unique_ptr<MainWindow> form;
};

TEST_F(SingleSend, PingsTheTickedServersAndLogsEveryVerdict) {
    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Prepare(QStringLiteral("http://blog.example/ "), QStringLiteral(" 日記 "),
            {Url("/ok"), Url("/no"), stuck});
    ASSERT_EQ(Part<QListWidget>("commonServersList")->count(), 3);
    EXPECT_FALSE(Part<QAction>("stopSendingAction")->isEnabled());
    EXPECT_FALSE(Part<QAction>("abortSendingAction")->isEnabled());

    Send();
    EXPECT_EQ(dialogs.shown().back().message, Sjis("単発Ping送信を開始します\r\n\r\nPing送信先: 3件"));
    EXPECT_EQ(Part<QTabWidget>("pageTabs")->currentWidget(), Part<QWidget>("sendLogPage"));
    EXPECT_TRUE(Part<QAction>("stopSendingAction")->isEnabled());
    EXPECT_TRUE(Part<QAction>("abortSendingAction")->isEnabled());

    // The third server never answers: its start line stays until Stop cuts it.
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    EXPECT_EQ(WithoutStamps({form->StatusText()}),
              QStringList{Q(PingStartLine("T", stuck.toStdString(), 1))});
    // The queue shows the line under way, marked, and nothing else.
    EXPECT_EQ(QueueRows(), 1);
    EXPECT_EQ(QueueRow(0), (QStringList{"1", stuck, QStringLiteral("日記"), "http://blog.example/",
                                        QStringLiteral("送信中")}));
    Part<QAction>("stopSendingAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    form->UpdateActions();
    EXPECT_FALSE(Part<QAction>("stopSendingAction")->isEnabled());
    EXPECT_FALSE(Part<QAction>("abortSendingAction")->isEnabled());

    const std::string name = Sjis("日記");
    const QStringList expected_log = {
        Q(PingSuccessLine("T", name, Url("/ok").toStdString(), "Thanks")),
        Q(PingFailureLine("T", name, Url("/no").toStdString(), "Go away", test::kPingRefusedCleaned)),
        Q(PingFailureLine("T", name, stuck.toStdString(), Sjis("中止しました"), "")),
        QString(),
        Q(TrimTrailingLineBreaks(PingCompletionLine("T"))),
        QString(),
    };
    EXPECT_EQ(WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines()), expected_log);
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
        if (!r.error) dialogs.Answer(DialogResult::No);
        Trigger("sendSingleAction");
        ASSERT_EQ(dialogs.shown().size(), before + 1) << r.url.toStdString();
        const auto& shown = dialogs.shown().back();
        if (r.error) {
            EXPECT_EQ(shown.kind, test::ScriptedDialogHost::Shown::Kind::Error);
            EXPECT_EQ(shown.message, Sjis(r.error));
        } else {
            EXPECT_EQ(shown.kind, test::ScriptedDialogHost::Shown::Kind::Question);
        }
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
    EXPECT_EQ(form->State().pingQueue.Count(), 4);  // the line under way and three waiting
    EXPECT_EQ(QueueRows(), 2);                      // the view follows at the next take
    form->StopSending();
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    const QStringList log = WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines());
    ASSERT_EQ(log.size(), 7);
    EXPECT_EQ(log[1], Q(PingSuccessLine("T", "A", Url("/ok").toStdString(), "Thanks")));
    EXPECT_EQ(log[2], Q(PingSuccessLine("T", "B", Url("/ok").toStdString(), "Thanks")));
    EXPECT_TRUE(log[3].startsWith(Q(PingFailureLine("T", "B", Url("/no").toStdString(), "Go away", ""))));
}

TEST_F(SingleSend, AbortEmptiesTheQueueAndLetsTheRequestFinish) {
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {Url("/slow"), Url("/ok"), Url("/ok")});
    Send();
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(Url("/slow")), 5000);
    EXPECT_EQ(QueueRows(), 3);
    Part<QAction>("abortSendingAction")->trigger();
    // The line under way stays until its verdict.
    EXPECT_EQ(QueueRows(), 1);
    EXPECT_EQ(QueueRow(0).last(), QStringLiteral("送信中"));
    server.ReleaseSlow();
    QTRY_COMPARE_WITH_TIMEOUT(QueueRows(), 0, 5000);
    EXPECT_EQ(form->State().pingQueue.Count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!form->State().sending, 5000);
    // The aborted run ends as every run does: its take from the empty queue shows an
    // empty line before the completion line.
    EXPECT_EQ(WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines()),
              (QStringList{Q(PingSuccessLine("T", "A", Url("/slow").toStdString(), "Thanks")), QString(),
                           Q(TrimTrailingLineBreaks(PingCompletionLine("T"))), QString()}));
}

// Several at once: a slow and a silent server are under way side by side while the
// others get their verdicts; the queue view shows both marked, the send log keeps each
// start line where it was written, and Stop cuts both.
TEST_F(SingleSend, SeveralAtOnce) {
    form->State().pingsAtOnce = 8;
    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {Url("/slow"), stuck, Url("/ok"), Url("/no")});
    Send();
    const QStringList running_log = {
        Q(PingStartLine("T", Url("/slow").toStdString(), 4)),
        Q(PingStartLine("T", stuck.toStdString(), 3)),
        Q(PingSuccessLine("T", "A", Url("/ok").toStdString(), "Thanks")),
        Q(PingFailureLine("T", "A", Url("/no").toStdString(), "Go away", test::kPingRefusedCleaned)),
    };
    QTRY_COMPARE_WITH_TIMEOUT(WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines()), running_log, 5000);
    EXPECT_EQ(QueueRows(), 2);
    EXPECT_EQ(QueueRow(0), (QStringList{"1", Url("/slow"), "A", "http://a", QStringLiteral("送信中")}));
    EXPECT_EQ(QueueRow(1), (QStringList{"2", stuck, "A", "http://a", QStringLiteral("送信中")}));

    // A request published a moment after its start line is cut by the next Stop.
    QTRY_VERIFY_WITH_TIMEOUT((form->StopSending(), !form->State().sending), 5000);
    EXPECT_EQ(QueueRows(), 0);
    const QStringList log = WithoutStamps(Part<EditorWidget>("sendLogEditor")->Lines());
    ASSERT_EQ(log.size(), 7);
    EXPECT_EQ(log[0], Q(PingFailureLine("T", "A", Url("/slow").toStdString(), Sjis("中止しました"), "")));
    EXPECT_EQ(log[1], Q(PingFailureLine("T", "A", stuck.toStdString(), Sjis("中止しました"), "")));
    EXPECT_EQ(log[4], QString());
}

TEST_F(SingleSend, ClosingDuringARunSavesTheFailureLogAndEndsTheSender) {
    test::WriteBytes(home.File(kFailureLogFileName), "one\r\ntwo\r\nthree\r\n");
    form.reset();  // one window at a time on a data folder: the other holds its lock
    form = std::make_unique<MainWindow>();
    ASSERT_TRUE(form->StartUp(home.path()));
    form->State().pingsAtOnce = 1;
    ASSERT_TRUE(test::ShowPart(Part("failureLogEditor")));
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->Lines(), (QStringList{"one", "two", "three"}));

    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {Url("/no"), stuck, Url("/ok")});
    Send();
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 4);
    form->close();
    EXPECT_FALSE(form->State().sending);
    // The cut ping's failure line came after the file was written.
    const std::string saved = test::ReadBytes(home.File(kFailureLogFileName));
    EXPECT_EQ(saved.rfind("one\r\ntwo\r\nthree\r\n[", 0), 0u);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 4);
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
        form->close();
    }
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_NE(dialogs.shown()[0].message.find(home.File("Blogs.dat")), std::string::npos);
    EXPECT_NE(dialogs.shown()[1].message.find(home.File("PingsFaultList.dat")), std::string::npos);
    EXPECT_EQ(dialogs.shown()[2].message, dialogs.shown()[1].message);
}

TEST_F(SingleSend, ClearingTheFailureLogAsksWithNoAsTheDefault) {
    Part<EditorWidget>("failureLogEditor")->SetAllText(QStringLiteral("a\r\nb"));
    dialogs.Answer(DialogResult::No);
    Click("clearFailureLogButton");
    EXPECT_EQ(Part<QTabWidget>("logTabs")->currentWidget(), Part<QWidget>("failureLogTab"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("Ping送信失敗ログをクリアします"));
    EXPECT_TRUE(dialogs.shown()[0].default_no);
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 2);
    dialogs.Answer(DialogResult::Yes);
    Click("clearFailureLogButton");
    EXPECT_EQ(Part<EditorWidget>("failureLogEditor")->LineCount(), 0);
}

TEST_F(SingleSend, TheDrawTicksServersOfTheSelectedList) {
    Part<EditorWidget>("selectedServersEditor")->SetAllText(QStringLiteral("s1\r\n  S2  \r\ns3\r\ns4\r\ns5"));
    Part<QSpinBox>("singleDrawCountSpin")->setValue(2);
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {QStringLiteral("http://c")});
    ASSERT_EQ(Part<QListWidget>("selectedServersList")->count(), 5);
    int ticked = 0;
    for (int i = 0; i < 5; ++i)
        ticked += Part<QListWidget>("selectedServersList")->item(i)->checkState() == Qt::Checked;
    EXPECT_EQ(ticked, 2);
    EXPECT_EQ(Part<QListWidget>("selectedServersList")->item(1)->text(), QStringLiteral("S2"));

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
    EXPECT_EQ(upper, (QStringList{"http://c", "http://p1", "http://p2"}));
}

}  // namespace
}  // namespace zq
