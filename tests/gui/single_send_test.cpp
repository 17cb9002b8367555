// Single send through the real window: typed site, ticked servers on local servers, the
// sender at work, Stop, Abort, the logs and closing the window during a run.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <memory>

#include "app/editor_widget.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "core/text/mb_string.h"
#include "ping/send_log.h"
#include "platform/code_page.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"
#include "support/scripted_dialog_host.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zq {
namespace {

// Every stamp of a log line becomes "T", so lines compare with the line forms made for "T".
QStringList WithoutStamps(QStringList lines) {
    static const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\])"));
    for (QString& line : lines) line.replace(stamp, QStringLiteral("[T]"));
    return lines;
}

QString Q(const std::string& cp932) {
    return FromCp932(cp932);
}

class SingleSend : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<test::LocalHttpServer>([this](httplib::Server& s) {
            s.Post("/ok", [](const httplib::Request&, httplib::Response& r) {
                r.set_content(test::kPingAccepted, "text/xml");
            });
            s.Post("/no", [](const httplib::Request&, httplib::Response& r) {
                r.set_content(test::kPingRefused, "text/xml");
            });
            s.Post("/slow", [this](const httplib::Request&, httplib::Response& r) {
                while (!release_slow) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                r.set_content(test::kPingAccepted, "text/xml");
            });
        });
        form = std::make_unique<MainWindow>();
        form->StartUp(home.path());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        release_slow = true;
        form.reset();
    }

    // Types the site, puts the servers into the common list and rebuilds the check lists.
    void Prepare(const QString& url, const QString& title, const QStringList& servers) {
        form->edSiteURL->setText(url);
        form->edSiteTitle->setText(title);
        form->edCommonPings->SetAllText(servers.join(QStringLiteral("\r\n")));
        form->tbPingSelectorClick();
    }
    void Send() {
        dialogs.Answer(DialogResult::Yes);
        form->acSingleSendPings->trigger();
    }
    QString Url(const char* path) const { return QString::fromStdString(server->Url(path)); }
    int QueueRows() const { return form->lvPingQueue->model()->rowCount(); }

    test::TempDir home;
    test::ScriptedDialogHost dialogs;
    std::atomic<bool> release_slow{false};
    std::unique_ptr<test::LocalHttpServer> server;
    test::SilentServer silent;
    std::unique_ptr<MainWindow> form;
};

TEST_F(SingleSend, PingsTheTickedServersAndLogsEveryVerdict) {
    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Prepare(QStringLiteral("http://blog.example/ "), QStringLiteral(" 日記 "),
            {Url("/ok"), Url("/no"), stuck});
    ASSERT_EQ(form->clbPingList->count(), 3);
    EXPECT_FALSE(form->acStopSendingPing->isEnabled());
    EXPECT_FALSE(form->acAbortSendingPings->isEnabled());

    Send();
    EXPECT_EQ(dialogs.shown().back().message, Sjis("単発Ping送信を開始します"));
    EXPECT_EQ(form->pcMain->currentWidget(), form->tsPingLogs);
    EXPECT_TRUE(form->acStopSendingPing->isEnabled());
    EXPECT_TRUE(form->acAbortSendingPings->isEnabled());

    // The third server never answers: its start line stays until Stop cuts it.
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    EXPECT_EQ(WithoutStamps({form->StatusText()}),
              QStringList{Q(PingStartLine("T", stuck.toStdString(), 1))});
    EXPECT_EQ(QueueRows(), 0);
    form->acStopSendingPing->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!form->FSending, 5000);
    form->UpdateActions();
    EXPECT_FALSE(form->acStopSendingPing->isEnabled());
    EXPECT_FALSE(form->acAbortSendingPings->isEnabled());

    const std::string name = Sjis("日記");
    const QStringList expected_log = {
        Q(PingSuccessLine("T", name, Url("/ok").toStdString(), "Thanks")),
        Q(PingFailureLine("T", name, Url("/no").toStdString(), "Go away", test::kPingRefusedCleaned)),
        Q(PingFailureLine("T", name, stuck.toStdString(), "", "")),
        QString(),
        Q(TrimTrailingLineBreaks(PingCompletionLine("T"))),
        QString(),
    };
    EXPECT_EQ(WithoutStamps(form->edPingLogs->Lines()), expected_log);
    EXPECT_EQ(WithoutStamps(form->edPingFaultLog->Lines()),
              (QStringList{Q(PingFailureLogLine("T", name, Url("/no").toStdString(), "Go away",
                                                test::kPingRefusedCleaned)),
                           Q(PingFailureLogLine("T", name, stuck.toStdString(), "", ""))}));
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
        form->SendSingle();
        ASSERT_EQ(dialogs.shown().size(), before + 1) << r.url.toStdString();
        const auto& shown = dialogs.shown().back();
        if (r.error) {
            EXPECT_EQ(shown.kind, test::ScriptedDialogHost::Shown::Kind::Error);
            EXPECT_EQ(shown.message, Sjis(r.error));
        } else {
            EXPECT_EQ(shown.kind, test::ScriptedDialogHost::Shown::Kind::Question);
        }
        EXPECT_FALSE(form->FSending);
        EXPECT_EQ(form->FPingQueue.Count(), 0);
        EXPECT_EQ(form->pcMain->currentWidget(), form->tsSinglePingSendTab);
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
    EXPECT_EQ(form->FPingQueue.Count(), 3);
    EXPECT_EQ(QueueRows(), 1);  // the view follows at the next take
    form->StopSending();
    QTRY_VERIFY_WITH_TIMEOUT(!form->FSending, 5000);
    const QStringList log = WithoutStamps(form->edPingLogs->Lines());
    ASSERT_EQ(log.size(), 7);
    EXPECT_EQ(log[1], Q(PingSuccessLine("T", "A", Url("/ok").toStdString(), "Thanks")));
    EXPECT_EQ(log[2], Q(PingSuccessLine("T", "B", Url("/ok").toStdString(), "Thanks")));
    EXPECT_TRUE(log[3].startsWith(Q(PingFailureLine("T", "B", Url("/no").toStdString(), "Go away", ""))));
}

TEST_F(SingleSend, AbortEmptiesTheQueueAndLetsTheRequestFinish) {
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {Url("/slow"), Url("/ok"), Url("/ok")});
    Send();
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(Url("/slow")), 5000);
    EXPECT_EQ(QueueRows(), 2);
    form->acAbortSendingPings->trigger();
    EXPECT_EQ(QueueRows(), 0);
    EXPECT_EQ(form->FPingQueue.Count(), 0);
    release_slow = true;
    QTRY_VERIFY_WITH_TIMEOUT(!form->FSending, 5000);
    EXPECT_EQ(WithoutStamps(form->edPingLogs->Lines()),
              (QStringList{Q(PingSuccessLine("T", "A", Url("/slow").toStdString(), "Thanks")),
                           Q(TrimTrailingLineBreaks(PingCompletionLine("T"))), QString()}));
}

TEST_F(SingleSend, ClosingDuringARunSavesTheFailureLogAndEndsTheSender) {
    test::WriteBytes(home.File(kFailureLogFileName), "one\r\ntwo\r\nthree\r\n");
    auto reopened = std::make_unique<MainWindow>();
    reopened->StartUp(home.path());
    EXPECT_EQ(reopened->edPingFaultLog->Lines(), (QStringList{"one", "two", "three"}));
    form = std::move(reopened);
    form->show();

    const QString stuck = QString::fromStdString(silent.Url("/rpc"));
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {Url("/no"), stuck, Url("/ok")});
    Send();
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusText().contains(stuck), 5000);
    EXPECT_EQ(form->edPingFaultLog->LineCount(), 4);
    form->close();
    EXPECT_FALSE(form->FSending);
    // The cut ping's failure line came after the file was written.
    const std::string saved = test::ReadBytes(home.File(kFailureLogFileName));
    EXPECT_EQ(saved.rfind("one\r\ntwo\r\nthree\r\n[", 0), 0u);
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 4);
    EXPECT_EQ(form->edPingFaultLog->LineCount(), 5);
    form.reset();  // the lists go only after the sender has ended
}

TEST_F(SingleSend, FilesThatCannotBeSavedAreReportedAtClose) {
    test::WriteBytes(home.File("not-a-folder"), "x");
    form = std::make_unique<MainWindow>();
    form->StartUp(home.File("not-a-folder") + "/");
    form->edPingFaultLog->AppendLine(QStringLiteral("kept"));
    dialogs.Answer(DialogResult::No);   // the catalogue: close anyway
    dialogs.Answer(DialogResult::Yes);  // the failure log: try again
    dialogs.Answer(DialogResult::No);   // then close anyway
    form->close();
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_NE(dialogs.shown()[0].message.find(home.File("not-a-folder/Blogs.dat")), std::string::npos);
    EXPECT_NE(dialogs.shown()[1].message.find(home.File("not-a-folder/PingsFaultList.dat")),
              std::string::npos);
    EXPECT_EQ(dialogs.shown()[2].message, dialogs.shown()[1].message);
}

TEST_F(SingleSend, ClearingTheFailureLogAsksWithNoAsTheDefault) {
    form->edPingFaultLog->SetAllText(QStringLiteral("a\r\nb"));
    dialogs.Answer(DialogResult::No);
    form->ToolButton25Click();
    EXPECT_EQ(form->pcLogs->currentWidget(), form->tsPingFaultLogs);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].message, Sjis("Ping送信失敗ログをクリアします"));
    EXPECT_TRUE(dialogs.shown()[0].default_no);
    EXPECT_EQ(form->edPingFaultLog->LineCount(), 2);
    dialogs.Answer(DialogResult::Yes);
    form->ToolButton25Click();
    EXPECT_EQ(form->edPingFaultLog->LineCount(), 0);
}

TEST_F(SingleSend, TheDrawTicksServersOfTheSelectedList) {
    form->edSelectedPings->SetAllText(QStringLiteral("s1\r\n  S2  \r\ns3\r\ns4\r\ns5"));
    form->seSelectedPingCount->setValue(2);
    Prepare(QStringLiteral("http://a"), QStringLiteral("A"), {QStringLiteral("http://c")});
    ASSERT_EQ(form->clbSinglePingList->count(), 5);
    int ticked = 0;
    for (int i = 0; i < 5; ++i) ticked += form->clbSinglePingList->item(i)->checkState() == Qt::Checked;
    EXPECT_EQ(ticked, 2);
    EXPECT_EQ(form->clbSinglePingList->item(1)->text(), QStringLiteral("S2"));

    form->seSelectedPingCount->setValue(0);
    form->tbPingSelectorClick();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(form->clbSinglePingList->item(i)->checkState(), Qt::Unchecked);

    // The personal servers of a site show in the upper list after a rebuild with its URL,
    // matched ignoring case.
    form->FPersonalPings.SetValue("http://Site", "http://p1##CRLF##http://p2");
    form->edSiteURL->setText(QStringLiteral("HTTP://site"));
    form->tbPingSelectorClick();
    QStringList upper;
    for (int i = 0; i < form->clbPingList->count(); ++i) upper << form->clbPingList->item(i)->text();
    EXPECT_EQ(upper, (QStringList{"http://c", "http://p1", "http://p2"}));
}

}  // namespace
}  // namespace zq
