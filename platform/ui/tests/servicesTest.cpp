// The timer, clipboard and file dialog behind their interfaces, with the
// manual and scripted stand-ins the editor's tests use.
#include "clipboard.h"
#include "fileDialog.h"
#include "helpService.h"
#include "timer.h"
#include "uiServices.h"

#include <gtest/gtest.h>

TEST(ManualTimer, TicksOnlyWhenEnabledWithAnInterval) {
    ManualTimer timer(500);
    int ticks = 0;
    timer.Tick.connect([&] { ++ticks; });
    EXPECT_TRUE(timer.tick());
    timer.setEnabled(false);
    EXPECT_FALSE(timer.tick());
    timer.setEnabled(true);
    timer.setInterval(0);
    EXPECT_FALSE(timer.tick());
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timer.ticks(), 1);
}

TEST(ManualTimer, AdvanceTicksOncePerIntervalAndCarriesTheRest) {
    ManualTimer timer(500);
    int ticks = 0;
    timer.Tick.connect([&] { ++ticks; });
    EXPECT_EQ(timer.advance(1250), 2);
    EXPECT_EQ(timer.advance(249), 0);
    EXPECT_EQ(timer.advance(1), 1);
    EXPECT_EQ(ticks, 3);
}

TEST(ManualTimer, TickInsideATickHandlerIsHeldBack) {
    ManualTimer timer(500);
    int ticks = 0;
    bool nested = true;
    timer.Tick.connect([&] {
        ++ticks;
        nested = timer.tick(); // as a handler waiting in a message box would
    });
    EXPECT_TRUE(timer.tick());
    EXPECT_FALSE(nested);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(timer.tick());
    EXPECT_EQ(ticks, 2);
}

TEST(ManualTimer, HandlerThatStopsTheTimerEndsAdvance) {
    ManualTimer timer(100);
    timer.Tick.connect([&] { timer.setEnabled(false); });
    EXPECT_EQ(timer.advance(1000), 1);
}

TEST(MemoryClipboard, HoldsPlainTextAndReportsWhetherItHasAny) {
    MemoryClipboard clipboard;
    IClipboard& board = clipboard;
    EXPECT_FALSE(board.hasText());
    board.setText("FixedCEsTable\r\nCollision Energy\r\n30\r\n");
    EXPECT_TRUE(board.hasText());
    EXPECT_EQ(board.text(), "FixedCEsTable\r\nCollision Energy\r\n30\r\n");
    board.clear();
    EXPECT_FALSE(board.hasText());
    board.setText("");
    EXPECT_FALSE(board.hasText()); // text of at least one character
    EXPECT_EQ(clipboard.clears(), 1);
    EXPECT_EQ(clipboard.writes(), 2);
}

TEST(ScriptedFileDialog, RecordsRequestsAndAnswersChoicesThenCancels) {
    ScriptedFileDialog dialog;
    dialog.choose("/tmp/table.csv");
    dialog.cancel();
    FileDialogRequest request;
    request.mode = FileDialogMode::Save;
    request.filter = "Text File(*.csv;*.txt)|*.csv;*.txt|All (*.*)|*.*";
    request.initialFolder = "/data/methods/";
    request.defaultExtension = "*.csv;*.txt";
    request.flags = kOfnFileMustExist | kOfnPathMustExist | kOfnHideReadOnly | kOfnOverwritePrompt;
    IFileDialog& asked = dialog;
    EXPECT_EQ(asked.show(request), std::optional<std::string>("/tmp/table.csv"));
    EXPECT_EQ(asked.show(request), std::nullopt);
    EXPECT_EQ(asked.show(request), std::nullopt); // nothing scripted: cancel
    ASSERT_EQ(dialog.count(), 3u);
    EXPECT_EQ(dialog.requests()[0].mode, FileDialogMode::Save);
    EXPECT_EQ(dialog.requests()[0].initialFolder, "/data/methods/");
    EXPECT_EQ(dialog.requests()[0].flags, 6150u);
}

TEST(FileFilter, SplitsDescriptionsAndPatterns) {
    struct Case {
        std::string filter;
        std::vector<FileFilter> expected;
    };
    const std::vector<Case> cases = {
        {"Text File(*.csv;*.txt)|*.csv;*.txt|All (*.*)|*.*",
         {{"Text File(*.csv;*.txt)", {"*.csv", "*.txt"}}, {"All (*.*)", {"*.*"}}}},
        {"", {}},
        {"Methods|*.m|", {{"Methods", {"*.m"}}}},
        {"Anything", {{"Anything", {"*"}}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseFileFilter(c.filter);
        ASSERT_EQ(parsed.size(), c.expected.size()) << c.filter;
        for (size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].description, c.expected[i].description) << c.filter;
            EXPECT_EQ(parsed[i].patterns, c.expected[i].patterns) << c.filter;
        }
    }
}

TEST(UiServices, OverridesNestAndRestoreAndTheDefaultsNeverBlock) {
    // Without a view: a clipboard in memory, a dialog that cancels, timers
    // that tick only when told.
    EXPECT_EQ(fileDialog().show(FileDialogRequest{}), std::nullopt);
    std::unique_ptr<ITimer> fallbackTimer = createTimer();
    ASSERT_NE(dynamic_cast<ManualTimer*>(fallbackTimer.get()), nullptr);

    MemoryClipboard outer;
    MemoryClipboard inner;
    ScriptedFileDialog dialog;
    dialog.choose("/tmp/a.csv");
    int made = 0;
    {
        ClipboardOverride first(outer);
        FileDialogOverride useDialog(dialog);
        TimerFactoryOverride timers([&] {
            ++made;
            return std::make_unique<ManualTimer>(500);
        });
        {
            ClipboardOverride second(inner);
            clipboard().setText("inner");
        }
        clipboard().setText("outer");
        EXPECT_EQ(fileDialog().show(FileDialogRequest{}), std::optional<std::string>("/tmp/a.csv"));
        EXPECT_EQ(createTimer()->interval(), 500);
    }
    EXPECT_EQ(inner.text(), "inner");
    EXPECT_EQ(outer.text(), "outer");
    EXPECT_EQ(made, 1);
    EXPECT_NE(&clipboard(), &outer);
    EXPECT_EQ(dialog.count(), 1u);
}

// The page a viewer is asked for: the file's address with the context as
// its fragment, whatever separators the system's path carries, and the
// characters an address would read otherwise escaped.
TEST(HelpService, TheAddressCarriesTheContextAsItsFragment) {
    EXPECT_EQ(helpAddress("/opt/qtof/help/help.html", 56847),
              "file:///opt/qtof/help/help.html#56847");
    EXPECT_EQ(helpAddress("C:\\help\\tune.html", 56820), "file:///C:/help/tune.html#56820");
    EXPECT_EQ(helpAddress("/opt/my help/#1?.html", 7), "file:///opt/my%20help/%231%3F.html#7");
}

// The innermost installed service takes the requests; the outer one is back
// once it goes.
TEST(HelpService, InstalledServicesNestAndRecordTheRequests) {
    RecordingHelpService outer;
    const HelpServiceOverride outerInstalled(outer);
    {
        RecordingHelpService inner;
        const HelpServiceOverride innerInstalled(inner);
        EXPECT_TRUE(helpService().showHelp("/h/help.html", 56847));
        ASSERT_EQ(inner.requests().size(), 1u);
        EXPECT_EQ(inner.requests()[0].helpContext, 56847);
    }
    helpService().showHelp("/h/help.html", 1);
    ASSERT_EQ(outer.requests().size(), 1u);
    EXPECT_EQ(outer.requests()[0].helpContext, 1);
}
