// The host program's window and session off screen, with the real driver
// started as an offline method editor and the real method object: a method
// file with two time segments is opened through File > Open, the context
// goes to Tune and back to Acquisition, File > Save As writes a new file,
// and that file read into a fresh method object holds what the original
// holds. The screenshot test saves the window for each main tab.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#include "InstrumentManager.h"
#include "Log_File.h"
#include "QvlMSParameterInterfaces.h"
#include "UserControl1View.h"
#include "editorControls.h"
#include "exampleMethods.h"
#include "hostScreenshots.h"
#include "menuView.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "screenshot.h"
#include "uiServices.h"

namespace {

ComPtr<IQvlMSSetpoints> setpointsOf(const ComPtr<IQvlMSSp>& method) {
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(setpoints);
    return setpoints;
}

ComPtr<IQvlMSSp> loaded(const std::string& path) {
    ComPtr<IQvlMSSp> method = newMethodObject();
    EXPECT_TRUE(method);
    if (method) {
        EXPECT_EQ(method->LoadMethod(Bstr(path)), S_OK) << path;
    }
    return method;
}

// Every setpoint of every time segment's first experiment, by name.
void expectSameMethod(const ComPtr<IQvlMSSp>& expected, const ComPtr<IQvlMSSp>& actual) {
    ComPtr<IQvlMSSetpoints> a = setpointsOf(expected);
    ComPtr<IQvlMSSetpoints> b = setpointsOf(actual);
    ASSERT_TRUE(a && b);
    int32_t segmentsA = 0, segmentsB = 0;
    a->NumberOfTimeSegments(&segmentsA);
    b->NumberOfTimeSegments(&segmentsB);
    ASSERT_EQ(segmentsA, segmentsB);
    int32_t count = 0;
    a->NumberOfSetpoints(&count);
    for (int32_t ts = 0; ts < segmentsA; ++ts) {
        double startA = -1, startB = -2;
        a->GetStartTimeSegment(ts, &startA);
        b->GetStartTimeSegment(ts, &startB);
        EXPECT_DOUBLE_EQ(startA, startB) << ts;
        for (int32_t index = 0; index < count; ++index) {
            Variant va, vb;
            const HRESULT ha = a->get_SetpointValue(index, ts, 0, &va);
            const HRESULT hb = b->get_SetpointValue(index, ts, 0, &vb);
            Bstr name;
            a->SetpointName(index, &name);
            EXPECT_EQ(ha, hb) << name.str();
            if (SUCCEEDED(ha) && SUCCEEDED(hb)) {
                EXPECT_TRUE(va == vb) << name.str() << " in time segment " << ts;
            }
        }
    }
}

struct DistinctValue {
    int32_t index = -1;
    std::string name;
    Variant value;
};

// Gives the first numeric setpoint that each time segment holds for itself
// a value in time segment ts that differs from time segment 0's.
DistinctValue setDistinctValue(IQvlMSSetpoints& setpoints, int32_t ts) {
    int32_t count = 0;
    setpoints.NumberOfSetpoints(&count);
    for (int32_t index = 0; index < count; ++index) {
        VARIANT_BOOL perSegment = VARIANT_FALSE;
        double min = 0, max = 0;
        Variant first;
        if (FAILED(setpoints.SetpointIsTimeSegmentDependent(index, &perSegment)) ||
            perSegment == VARIANT_FALSE || FAILED(setpoints.SetpointMin(index, &min)) ||
            FAILED(setpoints.SetpointMax(index, &max)) || !(max > min) ||
            FAILED(setpoints.get_SetpointValue(index, 0, 0, &first)) ||
            (first.vt() != VT_R8 && first.vt() != VT_I4))
            continue;
        const Variant other =
            first.vt() == VT_R8 ? Variant(max) : Variant(static_cast<int32_t>(max));
        if (other == first || FAILED(setpoints.put_SetpointValue(index, ts, 0, other)))
            continue;
        Variant stored;
        setpoints.get_SetpointValue(index, ts, 0, &stored);
        if (!(stored == other))
            continue;
        Bstr name;
        setpoints.SetpointName(index, &name);
        return {index, name.str(), other};
    }
    return {};
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

QImage grabWindowAlone(QWidget& window) {
    return window.grab().toImage();
}

class MethodEditorHostTest : public ::testing::Test {
  protected:
    MethodEditorHostTest() { window.resize(kHostWindowWidth, kHostWindowHeight); }
    ~MethodEditorHostTest() override {
        window.close();
        Log_File::Close();
    }

    std::string file(const std::string& name) const { return folders.base.file(name); }

    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    ExecutorBinding binding{std::make_shared<QtExecutor>()};
    ScopedScriptedPrompt prompts;
    ScriptedFileDialog dialogs;
    FileDialogOverride dialogOverride{dialogs};
    MethodEditorSession session;
    MethodEditorWindow window{session};
};

} // namespace

TEST_F(MethodEditorHostTest, OpenSwitchToTuneAndBackAndSaveAsWritesAnEqualMethod) {
    ASSERT_TRUE(session.started()) << session.lastError();
    // The driver is the instrument's device for everybody who asks the engine.
    Variant registered;
    acquisitionEngine()->GetDevice(Bstr(session.deviceId()), &registered);
    ASSERT_EQ(registered.vt(), VT_UNKNOWN);
    EXPECT_EQ(ComPtr<IUnknown>(registered.punkVal()), ComPtr<IUnknown>(session.driver()));

    // A method with two time segments, the second with its own start time.
    const std::string original = file("two segments.m");
    DistinctValue distinct;
    {
        ComPtr<IQvlMSSp> method = newMethodObject();
        ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(method);
        ASSERT_TRUE(setpoints);
        int32_t ts = -1;
        ASSERT_EQ(setpoints->InsertTimeSegment(2.5, &ts), S_OK);
        ASSERT_EQ(ts, 1);
        distinct = setDistinctValue(*setpoints, ts);
        ASSERT_GE(distinct.index, 0) << "no setpoint of its own in a time segment";
        ASSERT_EQ(method->SaveMethod(Bstr(original)), S_OK);
    }
    dialogs.choose(original);
    window.fileOpen();
    ASSERT_EQ(session.file(), original) << session.lastError();
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - two segments.m");
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_EQ(dialogs.requests()[0].mode, FileDialogMode::Open);

    window.switchContext(kTuneContext);
    EXPECT_EQ(session.context(), kTuneContext);
    EXPECT_EQ(session.viewContext(), 1);
    window.switchContext(kAcquisitionContext);
    EXPECT_EQ(session.context(), kAcquisitionContext);
    EXPECT_EQ(session.viewContext(), 0);
    EXPECT_TRUE(session.editor().bCanEditMethod);

    // An edit marks the title; Save As writes the new file and clears the mark.
    session.editor().put_SaveDirty(VARIANT_TRUE);
    window.refreshTitle();
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - two segments.m *");
    const std::string copy = file("copy.m");
    dialogs.choose(copy);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - copy.m");
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    expectSameMethod(loaded(original), loaded(copy));
    ComPtr<IQvlMSSetpoints> saved = setpointsOf(loaded(copy));
    int32_t segments = 0;
    saved->NumberOfTimeSegments(&segments);
    EXPECT_EQ(segments, 2);
    Variant value;
    saved->get_SetpointValue(distinct.index, 1, 0, &value);
    EXPECT_TRUE(value == distinct.value) << distinct.name;
}

TEST_F(MethodEditorHostTest, ACancelledDialogOrAnUnreadableFileChangesNothing) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.fileOpen(); // the dialog's queue is empty: cancelled
    EXPECT_EQ(session.file(), "");
    EXPECT_EQ(prompts.count(), 0u);
    const std::string broken = file("broken.m");
    std::ofstream(broken) << "not a compound file";
    dialogs.choose(broken);
    window.fileOpen();
    EXPECT_EQ(session.file(), "");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_NE(prompts.texts()[0].find("could not be read"), std::string::npos);
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - Untitled");
}

TEST_F(MethodEditorHostTest, TheScreenshotsShowTheWindowForEachMainTab) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    QApplication::processEvents();
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    const std::vector<std::string> paths = saveMainTabScreenshots(window, folder);
    ASSERT_EQ(paths.size(), 6u);
    std::vector<QImage> pictures;
    for (const std::string& path : paths) {
        QImage picture(QString::fromStdString(path));
        ASSERT_FALSE(picture.isNull()) << path;
        EXPECT_EQ(picture.size(), window.size()) << path;
        pictures.push_back(picture);
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_NE(pictures[i], pictures[i - 1]) << paths[i];
    EXPECT_FALSE(window.view().tabs(ctl::tabMain)->isTabVisible(5)); // hidden again

    // A right click on the reference-mass table opens the table menu there.
    UserControl1View& view = window.view();
    view.tableMenu().setModal(false);
    session.editor().form.get<TabStrip>(ctl::tabMain).selectTab(4);
    auto* table = dynamic_cast<QAbstractItemView*>(view.widget(grid::ReferenceMass));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());
    const QPoint click(60, 40);
    QTest::mouseClick(table->viewport(), Qt::RightButton, {}, click);
    QMenu* menu = view.tableMenu().openMenu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction* action : menu->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items.join(","), "&Add,&Delete,C&lear,-,&Copy,&Paste,-,&Import...,&Export...");
    EXPECT_EQ(menu->pos(), table->viewport()->mapToGlobal(click));
    const std::string path = saveScreenshot(window, "host-table-menu", folder);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(QImage(QString::fromStdString(path)), grabWindowAlone(window));
    view.tableMenu().close();
}

namespace {

struct ProgramRun {
    int status = -1;
    std::string output;
};

// Runs the host program with the arguments (its output read to the end).
ProgramRun runHost(const std::string& arguments) {
    ProgramRun run;
    const std::string command =
        std::string("'") + METHODEDITORHOST_PROGRAM + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

// The shipped example methods are what the editor writes now: written again
// into a folder of the test's, each file equals the shipped one byte for
// byte and holds its acquisition mode. When the editor's pages change what
// it writes, "methodEditorHost --write-examples config/methods" (with a
// fresh base folder) brings the shipped files up to date.
TEST_F(MethodEditorHostTest, TheShippedExampleMethodsAreWhatTheEditorWrites) {
    ASSERT_TRUE(session.started()) << session.lastError();
    const std::string folder = file("examples");
    std::string error;
    ASSERT_TRUE(writeExampleMethods(session, folder, &error)) << error;
    const struct {
        const char* file;
        int16_t mode;
    } expected[] = {{"ms-survey.m", 0}, {"auto-msms.m", 2}, {"targeted-msms.m", 1}};
    ASSERT_EQ(exampleMethodNames().size(), std::size(expected));
    for (const auto& e : expected) {
        const std::string written = folder + "/" + e.file;
        const std::string shipped = std::string(QTOF_METHODS_DIR) + "/" + e.file;
        const std::string bytes = fileBytes(written);
        ASSERT_FALSE(bytes.empty()) << written;
        EXPECT_TRUE(bytes == fileBytes(shipped))
            << shipped << " is stale: run methodEditorHost --write-examples config/methods";
        ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(loaded(written));
        ASSERT_TRUE(setpoints) << written;
        int32_t index = -1;
        ASSERT_EQ(setpoints->SetpointIndex(Bstr("MSMSMode"), &index), S_OK);
        Variant mode;
        ASSERT_EQ(setpoints->get_SetpointValue(index, 0, 0, &mode), S_OK);
        EXPECT_TRUE(mode == Variant(e.mode)) << e.file;
    }
    // Nothing else is left in the folder (no scratch files).
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, std::size(expected));
}

TEST(MethodEditorHostProgram, HelpListsTheOptionsAndVariables) {
    const ProgramRun run = runHost("--help");
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"--method", "--config", "--screenshots", "--help",
                             "METHODEDITORHOST_METHOD", "QTOF_MS_CONFIGURATION", "QT_QPA_PLATFORM"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

TEST(MethodEditorHostProgram, OffScreenItOpensTheMethodGivenSavesTheTabsAndEnds) {
    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    const std::string method = folders.base.file("given.m");
    {
        ComPtr<IQvlMSSp> object = newMethodObject();
        ASSERT_TRUE(object);
        ASSERT_EQ(object->SaveMethod(Bstr(method)), S_OK);
    }
    const std::string shots = folders.base.file("shots");
    const ProgramRun run = runHost(
        "--method '" + method +
        "' --config '" QTOF_CONFIG_DIR "/qvlmsconfiguration.xml' --screenshots '" + shots + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name :
         {"host-1-general.png", "host-3-acquisition.png", "host-6-developer.png"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(shots) / name)) << run.output;
    EXPECT_EQ(run.output.find("could not be read"), std::string::npos) << run.output;
}
