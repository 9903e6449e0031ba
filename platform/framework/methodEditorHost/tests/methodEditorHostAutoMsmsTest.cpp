// The host off screen with the real driver as an offline method editor and
// the real method object: a user opens the shipped auto MS/MS method, edits
// its auto MS/MS segment in the window, saves it, finds the edits in the
// file and on the page when it is opened again, and a save of the reopened
// method writes the same data-dependent values again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "QvlMSParameterInterfaces.h"
#include "UserControl1View.h"
#include "autoMsms/autoMsmsPage.h"
#include "hostWindowTest.h"
#include "safeArray.h"
#include "shell/editorControls.h"

namespace methodEditorHostAutoMsmsTest {

namespace {

ComPtr<IQvlMSDataDependentExperiments> ddeOf(const std::string& path) {
    ComPtr<IQvlMSSp> method = newMethodObject();
    ComPtr<IQvlMSDataDependentExperiments> dde;
    if (!method || FAILED(method->LoadMethod(Bstr(path))))
        return dde;
    ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(dde);
    return dde;
}

Variant stored(IQvlMSDataDependentExperiments& dde, const char* name) {
    int32_t index = -1;
    Variant value;
    EXPECT_EQ(dde.DDESetpointIndex(Bstr(name), &index), S_OK) << name;
    EXPECT_EQ(dde.get_DDEValues(0, index, &value), S_OK) << name;
    return value;
}

class MethodEditorHostAutoMsmsTest : public HostWindowTest {
  protected:
    std::string shown(const char* name) {
        auto* edit = dynamic_cast<QLineEdit*>(window.view().widget(name));
        return edit ? edit->text().toStdString() : "<no line edit>";
    }
};

TEST_F(MethodEditorHostAutoMsmsTest, AUserEditsAnAutoMsmsSegmentSavesItAndReopensItUnchanged) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    dialogs.choose(std::string(QTOF_METHODS_DIR) + "/auto-msms.m");
    window.fileOpen();
    ASSERT_FALSE(session.file().empty()) << session.lastError();
    QApplication::processEvents();
    UserControl1& editor = session.editor();
    ASSERT_TRUE(editor.form.get<OptionButton>(ctl::optAuto).value());
    EXPECT_EQ(shown(autoCtl::txtMaxPrecursors), "3"); // as the example holds it
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    UserControl1View& view = window.view();
    view.tabs(ctl::tabMain)->setCurrentIndex(2); // "Acquisition"
    view.tabs(ctl::tabMode)->setCurrentIndex(1); // "Auto MS/MS"
    view.tabs(ctl::tabAuto)->setCurrentIndex(2); // "Precursor Selection I"
    QApplication::processEvents();
    typeInto(view.widget(autoCtl::txtMaxPrecursors), "5");
    typeInto(view.widget(autoCtl::txtReleasedAfter), "0.75");
    view.tabs(ctl::tabAuto)->setCurrentIndex(3); // "Precursor Selection II"
    QApplication::processEvents();
    typeInto(view.widget(autoCtl::txtPurityCutoff), "12.5");
    view.tabs(ctl::tabAuto)->setCurrentIndex(4); // "Preferred/Exclude"
    QApplication::processEvents();
    typeInto(view.widget(autoCtl::txtAutoDefDeltaMass), "15");
    auto* preferredOnly = dynamic_cast<QAbstractButton*>(view.widget(autoCtl::chkPreferredOnly));
    ASSERT_NE(preferredOnly, nullptr);
    preferredOnly->click();
    view.tabs(ctl::tabAuto)->setCurrentIndex(0); // "Spectral Parameters"
    QApplication::processEvents();
    auto* widths = dynamic_cast<QComboBox*>(view.widget(ctl::comboAutoDefIsoWidth));
    ASSERT_NE(widths, nullptr);
    const int narrow = widths->findText("Narrow (~1.3 m/z)");
    ASSERT_GE(narrow, 0);
    widths->setCurrentIndex(narrow);
    emit widths->activated(narrow); // the user's pick
    QApplication::processEvents();
    EXPECT_EQ(editor.form.get<ComboBox>(ctl::comboAutoDefIsoWidth).text(), "Narrow (~1.3 m/z)");
    EXPECT_TRUE(editor.form.get<CheckBox>(autoCtl::chkPreferredOnly).checked());
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    const std::string path = file("edited auto.m");
    dialogs.choose(path);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    ASSERT_EQ(prompts.count(), 0u) << prompts.texts()[0];
    {
        ComPtr<IQvlMSDataDependentExperiments> saved = ddeOf(path);
        ASSERT_TRUE(saved);
        EXPECT_TRUE(stored(*saved, "numAbuns") == Variant(int32_t{5}));
        EXPECT_TRUE(stored(*saved, "ReleaseAfter") == Variant(0.75));
        EXPECT_TRUE(stored(*saved, "PurityCutoff") == Variant(12.5));
        EXPECT_TRUE(stored(*saved, "AutoDefDeltaMass") == Variant(15.0));
        EXPECT_TRUE(stored(*saved, "AutoMSMSPreferredOnly") == Variant::fromBool(true));
        EXPECT_TRUE(stored(*saved, "Isolation Width") == Variant(int16_t{2}));
        // What the user did not touch stays as the example holds it.
        EXPECT_TRUE(stored(*saved, "DDECollEngEnable") == Variant(int16_t{2}));
        EXPECT_TRUE(stored(*saved, "ExcludedAfter") == Variant(int32_t{1}));
        const Variant charges = stored(*saved, "AutoPrefState");
        ASSERT_NE(charges.parray(), nullptr);
        EXPECT_EQ(charges.parray()->elementCount(), 5u); // all five, in the example's order
    }

    // A new method shows the defaults; the saved one opened again shows the edits.
    window.fileNew();
    QApplication::processEvents();
    EXPECT_NE(shown(autoCtl::txtMaxPrecursors), "5");
    dialogs.choose(path);
    window.fileOpen();
    QApplication::processEvents();
    ASSERT_EQ(session.file(), path) << session.lastError();
    EXPECT_EQ(shown(autoCtl::txtMaxPrecursors), "5");
    EXPECT_EQ(shown(autoCtl::txtReleasedAfter), "0.75");
    EXPECT_EQ(shown(autoCtl::txtPurityCutoff), "12.5");
    EXPECT_EQ(shown(autoCtl::txtAutoDefDeltaMass), "15");
    EXPECT_TRUE(preferredOnly->isChecked());
    EXPECT_EQ(widths->currentText().toStdString(), "Narrow (~1.3 m/z)");
    EXPECT_FALSE(session.changed());

    // Saved again as it was opened, the method keeps every data-dependent value.
    const std::string again = file("saved again.m");
    dialogs.choose(again);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    ComPtr<IQvlMSDataDependentExperiments> first = ddeOf(path), second = ddeOf(again);
    ASSERT_TRUE(first && second);
    int32_t count = 0;
    ASSERT_EQ(first->NumberOfDDESetpoints(&count), S_OK);
    ASSERT_GT(count, 50);
    for (int32_t index = 0; index < count; ++index) {
        Variant a, b;
        ASSERT_EQ(first->get_DDEValues(0, index, &a), S_OK);
        ASSERT_EQ(second->get_DDEValues(0, index, &b), S_OK);
        Bstr name;
        first->DDESetpointName(index, &name);
        EXPECT_TRUE(a == b) << name.str() << " (" << index << ")";
    }
}

} // namespace

} // namespace methodEditorHostAutoMsmsTest
