// The host program's window and session off screen, with the real driver
// started as an offline method editor and the real method object: a method
// file with two time segments is opened through File > Open, the context
// goes to Tune and back to Acquisition, File > Save As writes a new file,
// and that file read into a fresh method object holds what the original
// holds. The screenshot test saves the window for each main tab.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QValueAxis>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/wait.h>
#include <utility>
#include <vector>

#include "InstrumentManager.h"
#include "QvlMSParameterInterfaces.h"
#include "UserControl1View.h"
#include "diagnostics/Log_File.h"
#include "exampleMethods.h"
#include "hostScreenshots.h"
#include "hostWindowTest.h"
#include "menuView.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "scanPages/scanSourceControls.h"
#include "screenshot.h"
#include "shell/AcqPages.h"
#include "shell/editorControls.h"
#include "sourcePage/sourcePage.h"
#include "tempFolder.h"
#include "uiServices.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace methodEditorHostTest {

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

// The ion-source combo as its page fills it, for the source the test picks.
void offerSource(UserControl1& editor, int32_t code, const char* name) {
    ComboBox& sources = editor.form.get<ComboBox>(ctl::comboIonSource);
    if (sources.findItem(name) < 0)
        sources.addItem(name, code, -1);
}

QImage grabWindowAlone(QWidget& window) {
    return window.grab().toImage();
}

// What a user of the window at its default size cannot see on the page in
// front: a scroll bar of the window, a control of the form outside the
// window, a table that scrolls sideways, a cell text or a header caption
// wider than its column, a chart whose tick labels repeat or whose m/z axis
// starts below 0.
std::vector<std::string> hiddenParts(MethodEditorWindow& window) {
    std::vector<std::string> problems;
    // The context's page: the editor's scroll area in Acquisition.
    QWidget* page = window.centralWidget();
    if (auto* pages = dynamic_cast<QStackedWidget*>(page))
        page = pages->currentWidget();
    auto* scroll = dynamic_cast<QScrollArea*>(page);
    if (scroll &&
        (scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible()))
        problems.push_back("the window scrolls");
    QWidget* area = scroll ? scroll->viewport() : page;
    const Form& form = window.view().editor().form;
    for (QWidget* widget : window.view().findChildren<QWidget*>()) {
        const std::string name = widget->objectName().toStdString();
        if (!widget->isVisible() || !form.find(name))
            continue;
        if (!area->rect().contains(QRect(widget->mapTo(area, QPoint(0, 0)), widget->size())))
            problems.push_back(name + " is outside the window");
        auto* table = dynamic_cast<QTableView*>(widget);
        if (!table)
            continue;
        if (table->horizontalScrollBar()->isVisible())
            problems.push_back(name + " scrolls sideways");
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            if (table->isColumnHidden(column))
                continue;
            const int needed =
                std::max(static_cast<QAbstractItemView*>(table)->sizeHintForColumn(column),
                         table->horizontalHeader()->sectionSizeHint(column));
            if (table->columnWidth(column) < needed)
                problems.push_back(
                    name + " cuts its column \"" +
                    table->model()->headerData(column, Qt::Horizontal).toString().toStdString() +
                    "\"");
        }
    }
    for (QChartView* chart : window.view().findChildren<QChartView*>()) {
        if (!chart->isVisible())
            continue;
        for (QAbstractAxis* abstract : chart->chart()->axes()) {
            auto* axis = dynamic_cast<QValueAxis*>(abstract);
            if (!axis)
                continue;
            QStringList labels;
            const double step = (axis->max() - axis->min()) / std::max(1, axis->tickCount() - 1);
            for (int tick = 0; tick < axis->tickCount(); ++tick)
                labels << QString::asprintf(axis->labelFormat().toLatin1().constData(),
                                            axis->min() + tick * step);
            if (labels.removeDuplicates() > 0)
                problems.push_back(chart->objectName().toStdString() + " repeats tick labels");
            if (axis->orientation() == Qt::Horizontal && axis->min() < 0)
                problems.push_back(chart->objectName().toStdString() +
                                   "'s m/z axis starts below 0");
        }
    }
    return problems;
}

class MethodEditorHostTest : public HostWindowTest {};

TEST_F(MethodEditorHostTest, TheDefaultWindowShowsEveryPageOfTheShippedMethodsWhole) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    Form& form = session.editor().form;
    TabStrip& main = form.get<TabStrip>(ctl::tabMain);
    TabStrip& mode = form.get<TabStrip>(ctl::tabMode);
    main.setTabVisible(kDeveloperTab, true);
    UserControl1View& view = window.view();
    const auto check = [&](const std::string& page) {
        QApplication::processEvents();
        for (const std::string& problem : hiddenParts(window))
            ADD_FAILURE() << page << ": " << problem;
        // The chosen ion source stands in its frame beside every page.
        QWidget* sources = view.widget(ctl::comboIonSource);
        EXPECT_TRUE(sources->isVisible()) << page;
        EXPECT_EQ(sources->parentWidget(), view.widget(ctl::fraIonSourceSelection)) << page;
    };
    // The status labels are bordered and centred; the polarity options'
    // frame, not the status frame, tells how polarity may switch.
    for (const char* name : {ctl::lblIonPolarity, ctl::lblDataStorage, ctl::lblLCStream}) {
        auto* label = dynamic_cast<QLabel*>(view.widget(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_NE(label->frameShape(), QFrame::NoFrame) << name;
        EXPECT_EQ(label->alignment(), Qt::AlignCenter) << name;
    }
    EXPECT_EQ(dynamic_cast<QGroupBox*>(view.widget(ctl::fraIonPolarity))->title(), "Ion Polarity");
    EXPECT_EQ(dynamic_cast<QGroupBox*>(view.widget(ctl::fraIonSourceSelection))->title(),
              "Ion Source");
    // Each MS/MS scan block has its two frames; the grids show their captions.
    for (const char* box : {ctl::txtAutoSurveyMin, "txtAutoMSMSRate", ctl::txtTargetSurveyMin}) {
        auto* frame = dynamic_cast<QGroupBox*>(view.widget(box)->parentWidget());
        ASSERT_NE(frame, nullptr) << box;
        EXPECT_TRUE(frame->title() == "Mass Range" || frame->title() == "Acquisition Rate/Time")
            << box;
    }
    const struct {
        const char* grid;
        const char* caption;
    } captions[] = {{grid::AutoSlopeOffsets, "(Slope) * (m/z) / 100 + Offset"},
                    {grid::TargetCE2, "Collision Energy Table"},
                    {grid::ReferenceMass, "Reference Masses Table"}};
    for (const auto& c : captions) {
        auto* label = view.findChild<QLabel*>(QString(c.grid) + "Caption");
        ASSERT_NE(label, nullptr) << c.grid;
        EXPECT_EQ(label->text().toStdString(), c.caption);
    }
    for (const char* method : {"ms-survey.m", "auto-msms.m", "targeted-msms.m"}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(window.openFile(std::string(QTOF_METHODS_DIR) + "/" + method))
            << session.lastError();
        for (int tab = 1; tab <= main.tabCount(); ++tab) {
            main.selectTab(tab);
            check(main.tabCaption(tab));
        }
        main.selectTab(3);
        for (const auto& [modeTab, strip] :
             {std::pair{1, ""}, std::pair{2, ctl::tabAuto}, std::pair{3, ctl::tabTargeted}}) {
            mode.selectTab(modeTab);
            if (!*strip) {
                check(mode.tabCaption(modeTab));
                continue;
            }
            TabStrip& sub = form.get<TabStrip>(strip);
            for (int tab = 1; tab <= sub.tabCount(); ++tab) {
                sub.selectTab(tab);
                check(mode.tabCaption(modeTab) + " > " + sub.tabCaption(tab));
            }
        }
    }
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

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
    EXPECT_FALSE(session.changed()) << "switching is no edit";

    // An edit marks the title; Save As writes the new file and clears the mark.
    session.editor().put_SaveDirty(VARIANT_TRUE);
    window.refreshTitle();
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - two segments.m *");
    // An offline editor saves a method with an ion source only.
    offerSource(session.editor(), 0, "ESI");
    session.editor().form.get<ComboBox>(ctl::comboIonSource).setListIndex(0);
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

TEST_F(MethodEditorHostTest, PolarityAndDataStorageTheUserChangesAreSavedAndShownOnReopening) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    QApplication::processEvents();
    UserControl1View& view = window.view();
    view.tabs(ctl::tabMain)->setCurrentIndex(0); // General
    QApplication::processEvents();
    const auto option = [&](const char* name) {
        auto* button = dynamic_cast<QRadioButton*>(view.widget(name));
        EXPECT_NE(button, nullptr) << name;
        return button;
    };
    const auto status = [&](const char* name) {
        return session.editor().form.get<Label>(name).caption();
    };
    ASSERT_TRUE(option(ctl::optPositive) && option(ctl::optNegative) && option(ctl::optProfile));
    ASSERT_TRUE(option(ctl::optPositive)->isChecked());
    ASSERT_FALSE(option(ctl::optProfile)->isChecked());

    // The user clicks "Negative" and "Profile": the status strip follows and the title is marked.
    // On the option's indicator: a radio button takes clicks on its indicator and caption only.
    for (const char* name : {ctl::optNegative, ctl::optProfile})
        QTest::mouseClick(option(name), Qt::LeftButton, {}, QPoint(8, option(name)->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(status(ctl::lblIonPolarity), "Negative");
    EXPECT_EQ(status(ctl::lblDataStorage), "Profile");
    window.refreshTitle();
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - Untitled *");

    const std::string path = file("negative profile.m");
    dialogs.choose(path);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - negative profile.m");
    ASSERT_EQ(prompts.count(), 0u) << prompts.texts()[0];
    {
        ComPtr<IQvlMSSetpoints> saved = setpointsOf(loaded(path));
        ASSERT_TRUE(saved);
        for (const auto& [name, expected] :
             {std::pair{"Polarity", 1}, std::pair{"StorageMode", 1}}) {
            int32_t index = -1;
            ASSERT_EQ(saved->SetpointIndex(Bstr(name), &index), S_OK) << name;
            Variant value;
            ASSERT_EQ(saved->get_SetpointValue(index, 0, 0, &value), S_OK) << name;
            EXPECT_TRUE(value == Variant(static_cast<int16_t>(expected))) << name;
        }
    }

    // A new method shows the defaults again; reopening the file shows the user's choices.
    window.fileNew();
    QApplication::processEvents();
    ASSERT_TRUE(option(ctl::optPositive)->isChecked());
    ASSERT_FALSE(option(ctl::optProfile)->isChecked());
    dialogs.choose(path);
    window.fileOpen();
    QApplication::processEvents();
    ASSERT_EQ(session.file(), path) << session.lastError();
    EXPECT_TRUE(option(ctl::optNegative)->isChecked());
    EXPECT_FALSE(option(ctl::optPositive)->isChecked());
    EXPECT_TRUE(option(ctl::optProfile)->isChecked());
    EXPECT_EQ(status(ctl::lblIonPolarity), "Negative");
    EXPECT_EQ(status(ctl::lblDataStorage), "Profile");
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - negative profile.m");
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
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

// A method file whose stop time, a distinctive number, is replaced by the
// bytes of another double in its MSMETHOD stream.
void writeMethodWithStopTime(const std::string& path, double stopTime) {
    constexpr double kMarker = 1234.5678;
    {
        ComPtr<IQvlMSSp> method = newMethodObject();
        ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(method);
        ASSERT_TRUE(setpoints);
        int32_t index = -1;
        ASSERT_EQ(setpoints->SetpointIndex(Bstr("StopTime"), &index), S_OK);
        ASSERT_EQ(setpoints->put_SetpointValue(index, 0, 0, Variant(kMarker)), S_OK);
        ASSERT_EQ(method->SaveMethod(Bstr(path)), S_OK);
    }
    std::string bytes = readWholeFile(path);
    const std::string marker(reinterpret_cast<const char*>(&kMarker), sizeof kMarker);
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, sizeof stopTime, reinterpret_cast<const char*>(&stopTime), sizeof stopTime);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(MethodEditorHostTest, AFileThatIsNoMethodIsReportedForWhatItIs) {
    ASSERT_TRUE(session.started()) << session.lastError();
    std::string random(4096, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(file("random.m"), std::ios::binary) << random;
    std::ofstream(file("empty.m")).flush();
    std::filesystem::create_directory(file("folder.m"));
    writeMethodWithStopTime(file("nan.m"), std::numeric_limits<double>::quiet_NaN());
    // A method file cut inside its streams.
    writeMethodWithStopTime(file("cut.m"), 1.0);
    const std::string whole = readWholeFile(file("cut.m"));
    std::ofstream(file("cut.m"), std::ios::binary | std::ios::trunc)
        << whole.substr(0, whole.size() / 2);
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"random.m", "it is not a method file."},
        {"empty.m", "the file is empty."},
        {"folder.m", "it is a folder, not a method file."},
        {"missing.m", "there is no such file."},
        {"nan.m", "the method in it is damaged"},
        {"cut.m", "the method in it is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.clear();
        EXPECT_FALSE(window.openFile(file(c.name)));
        ASSERT_EQ(prompts.count(), 1u);
        const std::string text = prompts.texts()[0];
        EXPECT_EQ(text.rfind("The method file \"" + file(c.name) + "\" could not be read: ", 0), 0u)
            << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(session.file(), "");
        EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - Untitled");
    }
    // The same method with a stop time of its own opens.
    writeMethodWithStopTime(file("good.m"), 2.5);
    prompts.clear();
    EXPECT_TRUE(window.openFile(file("good.m"))) << session.lastError();
    EXPECT_EQ(session.editor().form.get<TextBox>(srcpage::txtStopTime).text(), "2.5");
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(MethodEditorHostTest, AStopTimeThatIsNoNumberBlocksTheSaveWithOneMessageNamingIt) {
    ASSERT_TRUE(session.started()) << session.lastError();
    const std::string path = file("auto-msms.m");
    std::filesystem::copy_file(std::string(QTOF_METHODS_DIR) + "/auto-msms.m", path);
    const std::string before = readWholeFile(path);
    ASSERT_TRUE(window.openFile(path)) << session.lastError();
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.view().widget(srcpage::txtStopTime)->isEnabled());
    for (const char* text : {"abc", "20000"}) {
        SCOPED_TRACE(text);
        typeInto(window.view().widget(srcpage::txtStopTime), text);
        prompts.clear();
        EXPECT_FALSE(window.fileSave());
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_NE(prompts.texts()[0].find("invalid values (marked in the pages: Stop Time)"),
                  std::string::npos)
            << prompts.texts()[0];
        EXPECT_TRUE(readWholeFile(path) == before) << "the file is kept";
    }
}

TEST_F(MethodEditorHostTest, TypingAStopTimeThatIsNoNumberMarksTheMethodChanged) {
    ASSERT_TRUE(session.started()) << session.lastError();
    const std::string path = file("auto-msms.m");
    std::filesystem::copy_file(std::string(QTOF_METHODS_DIR) + "/auto-msms.m", path);
    TextBox& stopTime = session.editor().form.get<TextBox>(srcpage::txtStopTime);
    for (const char* text : {"abc", "20000", "", "2.5"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(session.open(path)) << session.lastError();
        ASSERT_FALSE(session.changed());
        stopTime.setText(text);
        EXPECT_TRUE(session.changed());
        EXPECT_EQ(session.title(), "Method Editor - auto-msms.m *");
        EXPECT_EQ(stopTime.backColor(), std::string(text) == "2.5" ? kColorWindow : kColorInvalid);
    }
}

TEST_F(MethodEditorHostTest, FileNewShowsTheCycleTimeOfTheNewMethodNotOfThePreviousOne) {
    ASSERT_TRUE(session.started()) << session.lastError();
    Form& form = session.editor().form;
    const Label& cycleTime = form.get<Label>(ctl::CycleTime);
    // A new method acquires one spectrum a second in one experiment: 1 s a cycle.
    EXPECT_EQ(form.get<TextBox>(ctl::txtTime).text(), "1000");
    EXPECT_EQ(cycleTime.caption(), "1") << "a freshly started editor";
    ASSERT_TRUE(session.open(std::string(QTOF_METHODS_DIR) + "/auto-msms.m"));
    EXPECT_EQ(cycleTime.caption(), "1.1"); // 3 x 250 ms + 250 ms + 0.1 s
    ASSERT_TRUE(session.open(std::string(QTOF_METHODS_DIR) + "/ms-survey.m"));
    EXPECT_EQ(cycleTime.caption(), "0.25"); // 4 spectra/s
    ASSERT_TRUE(session.open(std::string(QTOF_METHODS_DIR) + "/auto-msms.m"));

    // File > New in the window, and the page the user then sees.
    window.show();
    form.get<TabStrip>(ctl::tabMain).selectTab(3);
    window.fileNew();
    QApplication::processEvents();
    EXPECT_TRUE(form.get<OptionButton>(ctl::optMS).value());
    EXPECT_EQ(form.get<TextBox>(ctl::txtRate).text(), "1");
    EXPECT_EQ(form.get<TextBox>(ctl::txtTime).text(), "1000");
    EXPECT_EQ(cycleTime.caption(), "1");
    auto* shown = dynamic_cast<QLabel*>(window.view().widget(ctl::CycleTime));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text().toStdString(), "1");
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - Untitled");
    for (const std::string& problem : hiddenParts(window))
        ADD_FAILURE() << problem;
    EXPECT_FALSE(
        saveScreenshot(window, "host-file-new-acquisition", screenshotFolder(QTOF_SCREENSHOT_DIR))
            .empty());
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(MethodEditorHostTest, TheFileDialogsOpenInTheMethodsFolderOrForANewOneInTheLastUsed) {
    ASSERT_TRUE(session.started()) << session.lastError();
    namespace fs = std::filesystem;
    const std::string methods = fs::absolute(QTOF_METHODS_DIR).string();
    const std::string saved = file("mine.m");
    const std::string base = fs::path(saved).parent_path().string();
    EXPECT_EQ(session.dialogFolder(), "") << "nothing opened yet: the working folder";
    dialogs.choose(std::string(QTOF_METHODS_DIR) + "/auto-msms.m");
    window.fileOpen();
    ASSERT_EQ(dialogs.requests().back().initialFolder, "");
    ASSERT_FALSE(session.file().empty()) << session.lastError();
    EXPECT_EQ(session.dialogFolder(), methods);

    // Save As offers the method's own name in its own folder.
    dialogs.choose(saved);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    EXPECT_EQ(dialogs.requests().back().initialFolder, methods);
    EXPECT_EQ(dialogs.requests().back().fileName, "auto-msms.m");
    EXPECT_EQ(session.dialogFolder(), base);
    dialogs.cancel();
    window.fileOpen();
    EXPECT_EQ(dialogs.requests().back().initialFolder, base);

    // A new method: the folder last used, for Open and Save As alike.
    window.fileNew();
    ASSERT_EQ(session.file(), "");
    dialogs.cancel();
    window.fileOpen();
    EXPECT_EQ(dialogs.requests().back().initialFolder, base);
    dialogs.cancel();
    EXPECT_FALSE(window.fileSaveAs());
    EXPECT_EQ(dialogs.requests().back().initialFolder, base);
    EXPECT_EQ(dialogs.requests().back().fileName, "");
    // A file chosen elsewhere that does not open still moves the last folder there.
    window.openFile(methods + "/no-such-method.m");
    EXPECT_EQ(session.file(), "");
    EXPECT_EQ(session.dialogFolder(), methods);
}

TEST_F(MethodEditorHostTest, AUserOpensAMethodAndAddsATimeSegmentFromTheTablesMenu) {
    ASSERT_TRUE(session.started()) << session.lastError();
    // A method whose second time segment starts at 1 min (its setpoints and
    // its data-dependent parameters, as the driver keeps them in step).
    const std::string original = file("segments.m");
    {
        ComPtr<IQvlMSSp> method = newMethodObject();
        ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(method);
        ComPtr<IQvlMSDataDependentExperiments> dde;
        ASSERT_EQ(ComPtr<IUnknown>(method).queryInterface(dde), S_OK);
        ASSERT_TRUE(setpoints);
        int32_t ts = -1;
        ASSERT_EQ(setpoints->InsertTimeSegment(1.0, &ts), S_OK);
        ASSERT_EQ(dde->InsertDDESegment(1.0, &ts), S_OK);
        ASSERT_EQ(method->SaveMethod(Bstr(original)), S_OK);
    }
    dialogs.choose(original);
    window.fileOpen();
    ASSERT_EQ(session.file(), original) << session.lastError();
    window.show();
    QApplication::processEvents();
    UserControl1View& view = window.view();
    ASSERT_NE(view.timeSegmentMenu(), nullptr);
    view.timeSegmentMenu()->setModal(false);
    auto* table = dynamic_cast<QAbstractItemView*>(view.widget(grid::TimeSegments));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 2);
    const auto times = [&] {
        std::vector<std::string> shown;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            shown.push_back(table->model()->index(row, 0).data().toString().toStdString());
        return shown;
    };
    EXPECT_EQ(times(), (std::vector<std::string>{"0", "1"}));

    // The user selects the last segment and opens the table's menu with the right button.
    const QPoint last = table->visualRect(table->model()->index(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, last);
    QApplication::processEvents();
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, last);
    QMenu* menu = view.timeSegmentMenu()->openMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    QAction* add = nullptr;
    for (QAction* action : menu->actions()) {
        texts.push_back(action->text().toStdString());
        if (action->text() == "&Add Time Segment")
            add = action;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"&Add Time Segment", "&Delete Time Segment"}));
    ASSERT_NE(add, nullptr);
    // A menu hides before its chosen action runs.
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, last);
    menu->hide();
    QApplication::processEvents();
    add->trigger();
    view.timeSegmentMenu()->close();
    QApplication::processEvents();

    // Half a minute after the last start, selected, its start time open for editing.
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(times(), (std::vector<std::string>{"0", "1", "1.5"}));
    EXPECT_EQ(session.editor().shared().g_CurrentTimeSegment, 2);
    EXPECT_TRUE(table->selectionModel()->isRowSelected(2, {}));
    EXPECT_TRUE(session.editor().form.get<GridModel>(grid::TimeSegments).isEditing());
    auto* startEditor = dynamic_cast<QLineEdit*>(table->indexWidget(table->model()->index(2, 0)));
    ASSERT_NE(startEditor, nullptr);
    EXPECT_EQ(startEditor->text(), "1.5");
    window.refreshTitle();
    EXPECT_EQ(window.windowTitle().toStdString(), "Method Editor - segments.m *");
    EXPECT_FALSE(saveScreenshot(window, "host_added_segment", screenshotFolder(QTOF_SCREENSHOT_DIR))
                     .empty());

    // The user types another start time there; saved and opened again, the
    // method has the three segments.
    startEditor->selectAll();
    QTest::keyClicks(startEditor, "1.75");

    QTest::keyClick(startEditor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(times(), (std::vector<std::string>{"0", "1", "1.75"}));
    offerSource(session.editor(), 0, "ESI");
    session.editor().form.get<ComboBox>(ctl::comboIonSource).setListIndex(0);
    const std::string copy = file("three segments.m");
    dialogs.choose(copy);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    ComPtr<IQvlMSSetpoints> saved = setpointsOf(loaded(copy));
    ASSERT_TRUE(saved);
    int32_t segments = 0;
    ASSERT_EQ(saved->NumberOfTimeSegments(&segments), S_OK);
    ASSERT_EQ(segments, 3);
    double start = -1;
    ASSERT_EQ(saved->GetStartTimeSegment(2, &start), S_OK);
    EXPECT_EQ(start, 1.75);
    window.fileNew();
    dialogs.choose(copy);
    window.fileOpen();
    QApplication::processEvents();
    EXPECT_EQ(times(), (std::vector<std::string>{"0", "1", "1.75"}));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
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

    // A right click on the reference-mass table opens the table menu there
    // (the table takes input once reference masses are on).
    UserControl1View& view = window.view();
    view.tableMenu().setModal(false);
    session.editor().form.get<TabStrip>(ctl::tabMain).selectTab(4);
    session.editor().form.get<CheckBox>(ctl::chkRefMassEnable).setChecked(true);
    QApplication::processEvents();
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

TEST_F(MethodEditorHostTest, AUserTypesSourceValuesSeesInvalidOnesRedSavesAndFindsThemAgain) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    UserControl1& editor = session.editor();
    UserControl1View& view = window.view();
    editor.form.get<TabStrip>(ctl::tabMain).selectTab(2);
    offerSource(editor, 0, "ESI");
    auto* sources = dynamic_cast<QComboBox*>(view.widget(ctl::comboIonSource));
    ASSERT_NE(sources, nullptr);
    QApplication::processEvents();
    const int esi = sources->findText("ESI");
    ASSERT_GE(esi, 0);
    sources->setCurrentIndex(esi);
    emit sources->activated(esi); // the user's pick
    auto* pages = dynamic_cast<AcqPages*>(&editor.pages());
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->GetSelectedIonSource(), InstrumentIonSource_ESI);

    typeInto(view.widget(srcpage::txtSource(srcpage::kRowNebulizer)), "61"); // above 60
    EXPECT_EQ(editor.form.get<TextBox>(srcpage::txtSource(srcpage::kRowNebulizer)).backColor(),
              kColorInvalid);
    const std::string path = file("source values.m");
    dialogs.choose(path);
    EXPECT_FALSE(window.fileSaveAs());
    EXPECT_EQ(editor.form.get<TabStrip>(ctl::tabMain).selectedTab(), 2);
    prompts.clear();

    typeInto(view.widget(srcpage::txtSource(srcpage::kRowNebulizer)), "42.5");
    typeInto(view.widget(srcpage::txtSource(srcpage::kRowGasTemp)), "275");
    typeInto(view.widget(srcpage::txtSource(srcpage::kRowDryingGas)), "9.5");
    // The stop-time box takes text once "Stop Time" is chosen.
    EXPECT_FALSE(view.widget(srcpage::txtStopTime)->isEnabled());
    QTest::mouseClick(view.widget(srcpage::optStopTime), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(view.widget(srcpage::txtStopTime)->isEnabled());
    typeInto(view.widget(srcpage::txtStopTime), "33.5");
    EXPECT_EQ(editor.form.get<TextBox>(srcpage::txtSource(srcpage::kRowNebulizer)).backColor(),
              kColorWindow);
    dialogs.choose(path);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    // Fresh values in the boxes, then the saved file opened again shows the saved ones.
    for (int row : {srcpage::kRowNebulizer, srcpage::kRowGasTemp, srcpage::kRowDryingGas})
        editor.form.get<TextBox>(srcpage::txtSource(row)).setText("1");
    editor.form.get<TextBox>(srcpage::txtStopTime).setText("1");
    editor.put_SaveDirty(VARIANT_FALSE); // dropped, not saved
    editor.put_ApplyDirty(VARIANT_FALSE);
    dialogs.choose(path);
    window.fileOpen();
    ASSERT_EQ(session.file(), path) << session.lastError();
    const auto shown = [&](const std::string& name) {
        return dynamic_cast<QLineEdit*>(view.widget(name))->text().toStdString();
    };
    EXPECT_EQ(shown(srcpage::txtSource(srcpage::kRowNebulizer)), "42.5");
    EXPECT_EQ(shown(srcpage::txtSource(srcpage::kRowGasTemp)), "275");
    EXPECT_EQ(shown(srcpage::txtSource(srcpage::kRowDryingGas)), "9.5");
    EXPECT_EQ(shown(srcpage::txtStopTime), "33.5");
}

TEST_F(MethodEditorHostTest, ADriverNotificationUpdatesOneActualLabelInTheView) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    UserControl1& editor = session.editor();
    editor.form.get<TabStrip>(ctl::tabMain).selectTab(2);
    QApplication::processEvents();
    auto* drying =
        dynamic_cast<QLabel*>(window.view().widget(srcpage::lblSource(srcpage::kRowDryingGas)));
    auto* gas =
        dynamic_cast<QLabel*>(window.view().widget(srcpage::lblSource(srcpage::kRowGasTemp)));
    ASSERT_TRUE(drying && gas);
    const QString gasBefore = gas->text();
    const int32_t index = editor.shared().ActualIntNameArray.at(srcpage::kActualDryingGas);
    editor.m_DDNotifier_DeviceDriverNotificationOfChange(
        "NonscanActualsValueFromIndex(" + std::to_string(index) + ")", Variant(11.25));
    EXPECT_EQ(drying->text(), "11.3");
    EXPECT_EQ(gas->text(), gasBefore);
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    EXPECT_FALSE(saveScreenshot(window, "host-source-actual", folder).empty());
}

// ---- auto MS/MS page, collision energies, precursor lists and developer grid

TEST_F(MethodEditorHostTest, TheScreenshotsShowEveryMsmsSubTab) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    QApplication::processEvents();
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    const std::vector<std::string> paths = saveMsmsTabScreenshots(window, folder);
    ASSERT_EQ(paths.size(), 8u);
    EXPECT_NE(paths[1].find("host-auto-2-collision-energy.png"), std::string::npos);
    EXPECT_NE(paths[5].find("host-targeted-1-spectral-parameters.png"), std::string::npos);
    EXPECT_NE(paths[6].find("host-targeted-2-collision-energy.png"), std::string::npos);
    EXPECT_NE(paths[7].find("host-targeted-3-targeted-list.png"), std::string::npos);
    // Looking at the pages changes nothing.
    EXPECT_FALSE(session.changed());
    EXPECT_TRUE(session.editor().form.get<OptionButton>(ctl::optMS).value());
    std::vector<QImage> pictures;
    for (const std::string& path : paths) {
        QImage picture(QString::fromStdString(path));
        ASSERT_FALSE(picture.isNull()) << path;
        pictures.push_back(picture);
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        EXPECT_NE(pictures[i], pictures[i - 1]) << paths[i];
    // Each CE tab shows the fixed energies of its page beside the chart's place.
    UserControl1View& view = window.view();
    session.editor().form.get<TabStrip>(ctl::tabMain).selectTab(3);
    session.editor().form.get<TabStrip>(ctl::tabMode).selectTab(3);
    session.editor().form.get<TabStrip>(ctl::tabTargeted).selectTab(2);
    QApplication::processEvents();
    EXPECT_TRUE(view.widget(grid::TargetFixedCEs)->isVisible());
    EXPECT_FALSE(view.widget(grid::TargetCE2)->isVisible());
    EXPECT_EQ(view.widget(grid::TargetFixedCEs)->parentWidget(), view.page(ctl::tabTargeted, 2));
    EXPECT_EQ(view.widget(grid::AutoFixedCEs)->parentWidget(), view.page(ctl::tabAuto, 2));
}

TEST_F(MethodEditorHostTest, AUserChoosesAutoMsmsAndAddsListRowsFromTheTableMenu) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    QApplication::processEvents();
    UserControl1View& view = window.view();
    view.tableMenu().setModal(false);
    view.tabs(ctl::tabMain)->setCurrentIndex(2); // "Acquisition"
    QApplication::processEvents();
    auto* autoOption = dynamic_cast<QAbstractButton*>(view.widget(ctl::optAuto));
    ASSERT_NE(autoOption, nullptr);
    QTest::mouseClick(autoOption, Qt::LeftButton);
    EXPECT_TRUE(session.editor().form.get<OptionButton>(ctl::optAuto).value());
    view.tabs(ctl::tabMode)->setCurrentIndex(1); // "Auto MS/MS"

    const auto addFromMenu = [&](int subTab, const char* gridName) {
        view.tabs(ctl::tabAuto)->setCurrentIndex(subTab - 1);
        QApplication::processEvents();
        auto* table = dynamic_cast<QAbstractItemView*>(view.widget(gridName));
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->isVisible()) << gridName;
        QTest::mouseClick(table->viewport(), Qt::RightButton, {}, QPoint(40, 30));
        QMenu* menu = view.tableMenu().openMenu();
        ASSERT_NE(menu, nullptr) << gridName;
        QAction* add = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == "&Add")
                add = action;
        ASSERT_NE(add, nullptr);
        add->trigger();
        view.tableMenu().close();
        QApplication::processEvents();
    };

    // The preferred list's new row takes the delta m/z the user typed as the default.
    view.tabs(ctl::tabAuto)->setCurrentIndex(4);
    QApplication::processEvents();
    auto* deltaMass = dynamic_cast<QLineEdit*>(view.widget(ctl::txtAutoDefDeltaMass));
    ASSERT_NE(deltaMass, nullptr);
    deltaMass->clear();
    QTest::keyClicks(deltaMass, "15");
    addFromMenu(5, grid::AutoMSMS);
    GridModel& preferred = session.editor().form.get<GridModel>(grid::AutoMSMS);
    ASSERT_EQ(preferred.rowCount(), 1);
    EXPECT_EQ(preferred.cellText(0, preferred.columnIndex("Delta m/z (ppm)")), "15");
    EXPECT_EQ(preferred.cellText(0, preferred.columnIndex("Prec. Type")), "Preferred");
    auto* preferredView = dynamic_cast<QAbstractItemView*>(view.widget(grid::AutoMSMS));
    EXPECT_EQ(preferredView->model()->rowCount(), 1);

    addFromMenu(3, grid::InExMassList);
    GridModel& ranges = session.editor().form.get<GridModel>(grid::InExMassList);
    ASSERT_EQ(ranges.rowCount(), 1);
    EXPECT_EQ(ranges.cellText(0, 0), "100");
    EXPECT_EQ(ranges.cellText(0, 1), "200");
    EXPECT_TRUE(session.editor().shared().g_bSaveDirty);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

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
    // Every scan of the first three: 3,500 transients a spectrum, as their
    // rate of 4 spectra/s allows with the firmware's shortest transient at
    // 1 GHz; the top-rate one asks the editor's cap of 50 spectra/s of 243
    // transients at 4 GHz.
    const std::vector<std::pair<const char*, double>> kSlowScans = {
        {"numTrans", 3500.0}, {"numTransSurvey", 3500.0}, {"numTransTarget", 3500.0}};
    const struct {
        const char* file;
        int16_t mode;
        int16_t sampling;
        double rate;
        std::vector<std::pair<const char*, double>> transients;
    } expected[] = {
        {"ms-survey.m", 0, 1, 4.0, kSlowScans},
        {"auto-msms.m", 2, 1, 4.0, kSlowScans},
        {"targeted-msms.m", 1, 1, 4.0, kSlowScans},
        {"ms-top-rate.m", 0, 3, 50.0, {{"numTrans4GHz", 243.0}}},
    };
    ASSERT_EQ(exampleMethodNames().size(), std::size(expected));
    for (const auto& e : expected) {
        const std::string written = folder + "/" + e.file;
        const std::string shipped = std::string(QTOF_METHODS_DIR) + "/" + e.file;
        const std::string bytes = readWholeFile(written);
        ASSERT_FALSE(bytes.empty()) << written;
        EXPECT_TRUE(bytes == readWholeFile(shipped))
            << shipped << " is stale: run methodEditorHost --write-examples config/methods";
        ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(loaded(written));
        ASSERT_TRUE(setpoints) << written;
        const auto value = [&](const char* name) {
            int32_t index = -1;
            Variant v;
            EXPECT_EQ(setpoints->SetpointIndex(Bstr(name), &index), S_OK) << name;
            EXPECT_EQ(setpoints->get_SetpointValue(index, 0, 0, &v), S_OK) << name;
            return v;
        };
        EXPECT_TRUE(value("MSMSMode") == Variant(e.mode)) << e.file;
        EXPECT_TRUE(value("SaveDelta") == Variant(e.sampling)) << e.file;
        EXPECT_TRUE(value("AcquisitionRateMS") == Variant(e.rate)) << e.file;
        for (const auto& [name, transients] : e.transients)
            EXPECT_TRUE(value(name) == Variant(transients)) << e.file << " " << name;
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
    for (const char* word :
         {"--method", "--config", "--screenshots", "--help", "--host", "--context", "--compliance",
          "--tune-actions", "--tune-panel", "METHODEDITORHOST_METHOD", "QTOF_MS_CONFIGURATION",
          "QT_QPA_PLATFORM", "METHODEDITORHOST_TUNE_PANEL"})
        EXPECT_NE(run.output.find(word), std::string::npos) << word;
}

TEST(MethodEditorHostProgram, AMethodThatCannotBeOpenedEndsTheScreenshotsWithAnError) {
    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    const std::string method = folders.base.file("random.m");
    std::ofstream(method, std::ios::binary) << std::string(4096, '\x5A');
    const std::string shots = folders.base.file("shots");
    const ProgramRun run =
        runHost("--method '" + method + "' --config '" + std::string(QTOF_CONFIG_DIR) +
                "/qvlmsconfiguration.xml' --screenshots '" + shots + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("it is not a method file."), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(shots) / "host-1-general.png"));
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
    const ProgramRun run =
        runHost("--method '" + method + "' --config '" + std::string(QTOF_CONFIG_DIR) +
                "/qvlmsconfiguration.xml' --screenshots '" + shots + "'");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name :
         {"host-1-general.png", "host-3-acquisition.png", "host-6-developer.png",
          "host-auto-5-preferred-exclude.png", "host-targeted-3-targeted-list.png"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(shots) / name)) << run.output;
    EXPECT_EQ(run.output.find("could not be read"), std::string::npos) << run.output;
}

} // namespace

} // namespace methodEditorHostTest
