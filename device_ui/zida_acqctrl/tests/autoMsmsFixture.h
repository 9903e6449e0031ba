// The auto MS/MS page's tests: the editor with the editor's own page set
// (the scan pages' arithmetic and the CE charts counted, not run), bound to
// the real driver over the real method object, started clean.
#pragma once

#include "editorTestSupport.h"
#include "shell/AcqPages.h"

class AutoMsmsCountingPages : public AcqPages {
  public:
    using AcqPages::AcqPages;
    struct BlockCall {
        int32_t kind;
        std::string changedBox;
        friend bool operator==(const BlockCall&, const BlockCall&) = default;
    };
    std::vector<BlockCall> blocks;
    int cycleTimes = 0;
    int autoPlots = 0;
    int targetPlots = 0;

    bool CalcForScanRateScanRangeAndNumTransients(int32_t kind, int16_t changedIndex) override {
        blocks.push_back({kind, std::to_string(changedIndex)});
        return true;
    }
    void CalculateCycleTime() override { ++cycleTimes; }
    void UpdateAutoCEPlot() override { ++autoPlots; }
    void UpdateTargetCEPlot() override { ++targetPlots; }
};

class AutoMsmsTest : public RealDriverTest {
  protected:
    AutoMsmsTest() {
        startDriver();
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory([this](UserControl1& c) {
            auto made = std::make_shared<AutoMsmsCountingPages>(c);
            acq = made.get();
            return made;
        }));
        bind(*editor);
        clean();
    }

    template <class T>
    T& get(const std::string& name) {
        return editor->form.get<T>(name);
    }
    TextBox& box(const std::string& name) { return get<TextBox>(name); }
    GridModel& table(const char* name) { return get<GridModel>(name); }
    AutoMsmsPage& page() { return acq->autoMsms(); }
    void clean() {
        editor->shared().g_bApplyDirty = false;
        editor->shared().g_bSaveDirty = false;
        prompts.clear();
    }
    bool dirty() const { return editor->shared().g_bApplyDirty && editor->shared().g_bSaveDirty; }
    bool untouched() const {
        return !editor->shared().g_bApplyDirty && !editor->shared().g_bSaveDirty;
    }
    // The user's edit of a cell: activate, type, leave (the grid stores it).
    bool edit(GridModel& grid, int row, const char* column, const std::string& text) {
        if (!grid.activateCell(row, grid.columnIndex(column)) || !grid.beginEdit())
            return false;
        grid.setEditText(text);
        return grid.performAction(kGridActionExitEditMode);
    }
    OleColor colour(GridModel& grid, int row, const char* column) {
        return grid.cellBackColor(row, grid.columnIndex(column));
    }

    AutoMsmsCountingPages* acq = nullptr;
};
