// The desktop services behind their interfaces: the message box answers
// the button pressed, the clipboard keeps UTF-8 text, timers tick from the
// event loop, filters turn into Qt's form, the menu raises the chosen item
// and a screenshot shows an open menu over its window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include <atomic>
#include <thread>

#include "menuView.h"
#include "qtExecutor.h"
#include "qtServices.h"
#include "screenshot.h"
#include "tempFolder.h"

namespace {

// Presses the button of the message box that opens next, once it is shown.
void pressWhenShown(QMessageBox::StandardButton button) {
    QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->button(button))
            box->button(button)->click();
        else if (box)
            box->reject();
    });
}

} // namespace

TEST(QtServices, TheMessageBoxAnswersTheButtonPressedAndEscapeAnswersCancel) {
    QtPrompt prompt;
    PromptRequest request{"Delete the selected rows?", "Q-TOF", PromptButtons::YesNo,
                          PromptIcon::Question, 1};
    pressWhenShown(QMessageBox::Yes);
    EXPECT_EQ(prompt.Show(request), PromptAnswer::Yes);
    pressWhenShown(QMessageBox::No);
    EXPECT_EQ(prompt.Show(request), PromptAnswer::No);
    request.buttons = PromptButtons::OkCancel;
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(prompt.Show(request), PromptAnswer::Cancel);
}

TEST(QtServices, TheClipboardKeepsUtf8Text) {
    QtClipboard board;
    board.setText("Mass\tZ\r\n118.0863\t1 µ\r\n");
    EXPECT_EQ(board.text(), "Mass\tZ\r\n118.0863\t1 µ\r\n");
    EXPECT_TRUE(board.hasText());
    board.clear();
    EXPECT_FALSE(board.hasText());
}

TEST(QtServices, ATimerTicksFromTheEventLoopOnlyWhileRunning) {
    QtTimer timer;
    int ticks = 0;
    timer.Tick.connect([&] { ++ticks; });
    timer.setInterval(5);
    QElapsedTimer clock;
    clock.start();
    while (ticks < 2 && clock.elapsed() < 5000)
        QTest::qWait(5);
    EXPECT_GE(ticks, 2);
    timer.setEnabled(false);
    const int stopped = ticks;
    QTest::qWait(30);
    EXPECT_EQ(ticks, stopped);
    EXPECT_FALSE(timer.running());
}

TEST(QtServices, ATickHandlerMayDeleteItsTimer) {
    auto timer = std::make_unique<QtTimer>();
    int ticks = 0;
    timer->Tick.connect([&] {
        ++ticks;
        timer.reset();
    });
    timer->setInterval(1);
    QElapsedTimer clock;
    clock.start();
    while (timer && clock.elapsed() < 5000)
        QTest::qWait(2);
    EXPECT_EQ(ticks, 1);
}

TEST(QtServices, InstalledServicesAreTheDesktopsAndTheOuterOnesComeBack) {
    IClipboard* outer = &clipboard();
    {
        QtUiServices services;
        EXPECT_NE(dynamic_cast<QtClipboard*>(&clipboard()), nullptr);
        EXPECT_NE(dynamic_cast<QtTimer*>(createTimer().get()), nullptr);
        EXPECT_NE(dynamic_cast<QtPrompt*>(&prompt()), nullptr);
        EXPECT_NE(dynamic_cast<QtHelpService*>(&helpService()), nullptr);
        // A help file that is not there opens no viewer.
        EXPECT_FALSE(helpService().showHelp("/nonexistent/qtof/help.html", 56847));
    }
    EXPECT_EQ(&clipboard(), outer);
}

TEST(QtServices, FiltersTakeQtsForm) {
    const struct {
        const char* filter;
        const char* expected;
    } cases[] = {
        {"Text File(*.csv;*.txt)|*.csv;*.txt|All (*.*)|*.*", "Text File (*.csv *.txt);;All (*)"},
        {"Method|*.m", "Method (*.m)"},
        {"Anything", "Anything (*)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtFileFilter(c.filter), c.expected) << c.filter;
}

TEST(QtServices, TheChosenMenuItemIsClickedAndTheOpenMenuIsInTheScreenshot) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    Menu menu("mnuTableGeneral");
    MenuItem& add = menu.add("mnuAdd", "&Add");
    menu.addSeparator();
    MenuItem& clear = menu.add("mnuClear", "C&lear");
    clear.setEnabled(false);
    int adds = 0;
    add.Click.connect([&] { ++adds; });
    MenuView view(menu, window);
    view.setModal(false);
    menu.popup({20, 20});
    QMenu* open = view.openMenu();
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(open->actions().size(), 3);
    EXPECT_FALSE(open->actions()[2]->isEnabled());

    TempFolder folder;
    const std::string path = saveScreenshot(window, "menu", folder.path().string());
    ASSERT_FALSE(path.empty());
    const QImage picture(QString::fromStdString(path));
    const QImage alone = window.grab().toImage();
    ASSERT_EQ(picture.size(), alone.size());
    EXPECT_NE(picture, alone); // the menu is painted over the window

    open->actions()[0]->trigger();
    QTest::qWait(1);
    QApplication::processEvents();
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(view.openMenu(), nullptr);
}

TEST(QtServices, TasksPostedFromAnotherThreadRunOnTheGuiThreadInItsLoop) {
    auto executor = std::make_shared<QtExecutor>();
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> ran{0};
    std::thread::id where;
    std::thread poster([&] {
        EXPECT_TRUE(executor->post([&] {
            where = std::this_thread::get_id();
            ++ran;
        }));
    });
    poster.join();
    EXPECT_EQ(ran, 0); // not before the loop runs
    QElapsedTimer clock;
    clock.start();
    while (ran == 0 && clock.elapsed() < 5000)
        QApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(where, gui);
}

TEST(QtServices, AWaitInTheLoopRunsWhatIsPendingAndEndsWhenNothingFollows) {
    // The flag set by a pending task: the wait runs it and returns.
    auto executor = std::make_shared<QtExecutor>();
    bool set = false;
    ASSERT_TRUE(executor->post([&] { set = true; }));
    QElapsedTimer clock;
    clock.start();
    waitForQtEvents(60000);
    EXPECT_TRUE(set);
    EXPECT_LT(clock.elapsed(), 30000);
    // Nothing pending and nothing to come: the slice ends it.
    clock.restart();
    waitForQtEvents(20);
    EXPECT_LT(clock.elapsed(), 30000);
}

TEST(QtServices, TheFileDialogOpensWhereAskedWithItsFiltersAndAnswersTheChoiceOrNothing) {
    TempFolder folder;
    std::ofstream(folder.file("table.csv")) << "Mass\n";
    QtFileDialog dialog;
    FileDialogRequest request;
    request.mode = FileDialogMode::Save;
    request.title = "Export";
    request.filter = "Text File(*.csv;*.txt)|*.csv;*.txt|All (*.*)|*.*";
    request.initialFolder = folder.path().string();
    request.defaultExtension = "csv";
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    QString directory;
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        filters = shown->nameFilters();
        mode = shown->acceptMode();
        directory = shown->directory().absolutePath();
        shown->selectFile("out");
        QMetaObject::invokeMethod(shown, "accept"); // protected in QFileDialog
    });
    const std::optional<std::string> chosen = dialog.show(request);
    EXPECT_EQ(filters, (QStringList{"Text File (*.csv *.txt)", "All (*)"}));
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_EQ(directory.toStdString(), std::filesystem::canonical(folder.path()).string());
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(std::filesystem::path(*chosen).filename(), "out.csv");

    QTimer::singleShot(0, [] {
        if (auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            shown->reject();
    });
    request.mode = FileDialogMode::Open;
    EXPECT_FALSE(dialog.show(request).has_value());
}
