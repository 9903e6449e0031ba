// The hidden "Developer" tab's grid: ten (index, value) pairs for the
// decision engine, in a table of its own that the table menu does not serve
// (no rows are added or deleted there; only a paste appends).
#include "autoMsms/autoMsmsPage.h"
#include "methodAccess/capabilities.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {
constexpr int kDeveloperRows = 10;
constexpr const char* kDeveloperCaption = "Extra Parameters";
} // namespace

void AutoMsmsPage::InitializeSSUltraGrid_DEParams() {
    setUpGrid("InitializeSSUltraGrid_DEParams", [&] {
        auto pairs = std::make_shared<Recordset>();
        vbCheck(pairs->appendField("Index", adInteger));
        vbCheck(pairs->appendField("Value", adDouble));
        vbCheck(pairs->open(adOpenUnspecified, adLockOptimistic, adOptionUnspecified));
        for (int row = 0; row < kDeveloperRows; ++row) {
            vbCheck(pairs->addNew());
            vbCheck(pairs->setValue(0, Variant(int32_t{0})));
            vbCheck(pairs->setValue(1, Variant(0.0)));
            vbCheck(pairs->update());
        }
        GridModel& developer = grid(grid::DEParams);
        developer.setDataSource(pairs);
        developer.setCaption(kDeveloperCaption);
    });
}
