// Typing in a server editor while the single-send check lists hold 1,000 servers each, as
// a user with a long ping list does, offscreen:
// - one keystroke in the common servers' editor: the editor's own work and whatever the
//   window does at once after the edit;
// - one change the program makes to the list (a line appended), which the check lists
//   follow at once: the cost of refilling both lists, keeping their ticks.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTabWidget>
#include <QTextCursor>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/editor_widget.h"
#include "app/main_window.h"

namespace {

template <typename T>
T* Part(const zq::MainWindow& form, const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
}

std::string TempHome() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zq_server_editor_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

QString ServerLines(const char* prefix, int count) {
    QStringList lines;
    for (int i = 0; i < count; ++i) lines << QStringLiteral("http://%1%2.example.jp/rpc").arg(prefix).arg(i);
    return lines.join(QStringLiteral("\r\n"));
}

// The window with two lists of 1,000 servers, the cursor at the end of the common list.
std::unique_ptr<zq::MainWindow> WindowWithLongLists() {
    auto form = std::make_unique<zq::MainWindow>();
    form->StartUp(TempHome());
    form->show();
    Part<zq::EditorWidget>(*form, "commonServersEditor")->SetAllText(ServerLines("common", 1000));
    Part<zq::EditorWidget>(*form, "selectedServersEditor")->SetAllText(ServerLines("selected", 1000));
    Part<QTabWidget>(*form, "pageTabs")->setCurrentWidget(Part<QWidget>(*form, "pingListsPage"));
    auto* editor = Part<zq::EditorWidget>(*form, "commonServersEditor");
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    return form;
}

void BM_KeystrokeInAServerEditorOf1000Lines(benchmark::State& state) {
    auto form = WindowWithLongLists();
    auto* editor = Part<zq::EditorWidget>(*form, "commonServersEditor");
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(editor, &press);
        QApplication::sendEvent(editor, &release);
    }
    // Outside the loop nothing is timed.
    QApplication::processEvents();
    form.reset();
}
BENCHMARK(BM_KeystrokeInAServerEditorOf1000Lines)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_CheckListsFollowAProgramEditOf1000Lines(benchmark::State& state) {
    auto form = WindowWithLongLists();
    auto* editor = Part<zq::EditorWidget>(*form, "commonServersEditor");
    auto* list = Part<QListWidget>(*form, "commonServersList");
    for (auto _ : state) {
        editor->AppendLine(QStringLiteral("http://appended.example.jp/rpc"));
    }
    if (list->count() != 1000 + static_cast<int>(state.iterations()))
        state.SkipWithError("the list did not follow");
    form.reset();
}
BENCHMARK(BM_CheckListsFollowAProgramEditOf1000Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
