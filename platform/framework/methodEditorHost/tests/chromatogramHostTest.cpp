// The host window off screen with the real driver as an offline method
// editor and the real method object: on the "Chromatogram" tab a user adds
// a row from the grid's pop-up menu, makes it an EIC with ranges of its
// own, saves the method, and finds the chromatogram again in the file and
// in the editor after opening the file again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "QvlMSParameterInterfaces.h"
#include "UserControl1View.h"
#include "chromatogram/chromatogramPage.h"
#include "diagnostics/Log_File.h"
#include "hostScreenshots.h"
#include "hostWindowTest.h"
#include "menuView.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "safeArray.h"
#include "shell/AcqPages.h"
#include "shell/editorControls.h"
#include "uiServices.h"

namespace chromatogramHostTest {

namespace {

class ChromatogramHostTest : public HostWindowTest {};

MenuView* menuViewOf(QWidget* anchor) {
    for (QObject* child : anchor->children())
        if (auto* menu = dynamic_cast<MenuView*>(child))
            return menu;
    return nullptr;
}

TEST_F(ChromatogramHostTest, AUserAddsAnEicSavesReopensAndFindsIt) {
    ASSERT_TRUE(session.started()) << session.lastError();
    window.show();
    UserControl1View& view = window.view();
    view.tabs(ctl::tabMain)->setCurrentIndex(kChromatogramTab - 1);
    QApplication::processEvents();
    auto* table = dynamic_cast<QTableView*>(view.widget(grid::Chroms));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());
    GridModel& chroms = session.editor().form.get<GridModel>(grid::Chroms);
    const int before = chroms.rowCount();
    for (const char* unused : {chromCol::Extracted, chromCol::SetpointType, chromCol::ActualType})
        EXPECT_TRUE(table->isColumnHidden(chroms.columnIndex(unused))) << unused;
    // A hidden column takes no room: "Expt Type" follows "Label".
    const int label = chroms.columnIndex(chromCol::Label);
    EXPECT_EQ(table->columnViewportPosition(chroms.columnIndex(chromCol::ExptType)),
              table->columnViewportPosition(label) + table->columnWidth(label));

    // "&Add" from the grid's pop-up menu.
    MenuView* menu = menuViewOf(table->viewport());
    ASSERT_NE(menu, nullptr);
    menu->setModal(false);
    QTest::mouseClick(table->viewport(), Qt::RightButton, {}, QPoint(40, 30));
    ASSERT_NE(menu->openMenu(), nullptr);
    EXPECT_EQ(menu->openMenu()->pos(), table->viewport()->mapToGlobal(QPoint(40, 30)));
    QAction* add = nullptr;
    for (QAction* action : menu->openMenu()->actions())
        if (action->text() == "&Add")
            add = action;
    ASSERT_NE(add, nullptr);
    add->trigger();
    menu->close();
    QApplication::processEvents();
    ASSERT_EQ(chroms.rowCount(), before + 1);
    const int row = before;

    // The user's choice of the type and the ranges typed, as the grid's cells take them.
    const auto enter = [&](const char* column, const char* text) {
        const QModelIndex index = table->model()->index(row, chroms.columnIndex(column));
        ASSERT_TRUE(table->model()->setData(index, QString::fromUtf8(text), Qt::EditRole))
            << column;
    };
    enter(chromCol::Type, "EIC");
    EXPECT_FALSE(table->isColumnHidden(chroms.columnIndex(chromCol::Extracted)));
    enter(chromCol::Extracted, "500-600, 700.25-800");
    enter(chromCol::Label, "Sodium formate");
    EXPECT_TRUE(session.editor().shared().g_bSaveDirty);

    const std::string path = folders.base.file("eic.m");
    dialogs.choose(path);
    ASSERT_TRUE(window.fileSaveAs()) << session.lastError();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    // The file holds the EIC with its two ranges.
    {
        ComPtr<IQvlMSSp> method = newMethodObject();
        ASSERT_EQ(method->LoadMethod(Bstr(path)), S_OK);
        ComPtr<IQvlMSSignals> methodSignals;
        ASSERT_EQ(ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(methodSignals),
                  S_OK);
        Variant stored;
        ASSERT_EQ(methodSignals->GetSignalIndexes(&stored), S_OK);
        ASSERT_NE(stored.parray(), nullptr);
        bool found = false;
        for (int32_t index : stored.parray()->data<int32_t>()) {
            ComPtr<IQvlMSSignalObject> signal;
            ASSERT_EQ(methodSignals->GetSignal(index, signal.put()), S_OK);
            Bstr label;
            signal->get_Label(&label);
            if (label.str() != "Sodium formate")
                continue;
            found = true;
            Variant ranges;
            signal->get_ArrayOfMassRanges(&ranges);
            ASSERT_NE(ranges.parray(), nullptr);
            const auto masses = ranges.parray()->data<double>();
            EXPECT_EQ(std::vector<double>(masses.begin(), masses.end()),
                      (std::vector<double>{500, 700.25, 600, 800}));
        }
        EXPECT_TRUE(found);
    }

    // Another table in the editor, dropped; the saved file opened again shows the EIC.
    chroms.setActiveRow(row);
    dynamic_cast<AcqPages&>(session.editor().pages()).chromatograms().mnuDeleteChrom_Click();
    session.editor().put_SaveDirty(VARIANT_FALSE);
    session.editor().put_ApplyDirty(VARIANT_FALSE);
    dialogs.choose(path);
    window.fileOpen();
    ASSERT_EQ(session.file(), path) << session.lastError();
    QApplication::processEvents();
    ASSERT_EQ(chroms.rowCount(), before + 1);
    const auto shown = [&](const char* column) {
        return table->model()
            ->data(table->model()->index(row, chroms.columnIndex(column)))
            .toString()
            .toStdString();
    };
    EXPECT_EQ(shown(chromCol::Type), "EIC");
    EXPECT_EQ(shown(chromCol::Label), "Sodium formate");
    EXPECT_EQ(shown(chromCol::Extracted), "500-600,700.25-800");
    EXPECT_FALSE(table->isColumnHidden(chroms.columnIndex(chromCol::Extracted)));
    for (const char* unused : {chromCol::SetpointType, chromCol::ActualType})
        EXPECT_TRUE(table->isColumnHidden(chroms.columnIndex(unused))) << unused;
}

} // namespace

} // namespace chromatogramHostTest
