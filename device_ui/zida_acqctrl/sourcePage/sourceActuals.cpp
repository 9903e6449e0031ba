// The source page's actual labels: the instrument's readbacks beside nine
// rows, all of them at a load (-999, -999) or the one a driver notification
// names; a notification of the installed spray chamber re-checks the
// ion-source combo instead. UI thread only.
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "sourcePage/sourcePage.h"

using namespace srcpage;

namespace {

struct ActualRow {
    int row;
    int32_t actual;
};
// In lookup order: the first entry of an actual is the one a notification
// updates (the sheath gas rows show the vaporizer and reference-nebulizer
// readbacks).
constexpr ActualRow kActualTable[] = {
    {0, kActualGasTemp},  {1, kActualVapor},    {2, kActualDryingGas},
    {3, kActualNebPres},  {4, kActualCapCur},   {5, kActualCoronaVol},
    {9, kActualChamCur},  {11, kActualVapor},   {12, kActualRefNeb},
};

} // namespace

void AcqPages::UpdateUISourceActuals(double index, double value) {
    EditorThreadState& s = control().shared();
    pages::pageRoutine(s, "UpdateUISourceActuals", [&](const TraceObj&) {
        IQvlMSActuals& actuals = required(s.g_QvlMSActuals);
        const auto show = [&](const ActualRow& entry, double reading, bool readDriver) {
            const int32_t driverIndex = s.ActualIntNameArray.at(entry.actual);
            if (readDriver) {
                Variant current;
                vbCheck(actuals.ActualValue(driverIndex, &current));
                reading = must(CDbl(current));
            }
            Bstr format;
            vbCheck(actuals.ActualFormat(driverIndex, &format));
            control().form.get<Label>(lblSource(entry.row)).setCaption(
                actualCaption(reading, format.str()));
        };
        if (index == static_cast<double>(s.ActualIntNameArray.at(kActualSprayChamType))) {
            CommonArea_IsValid();
            return;
        }
        for (const ActualRow& entry : kActualTable) {
            if (index == static_cast<double>(s.ActualIntNameArray.at(entry.actual))) {
                show(entry, value, value == kNoValue);
                return;
            }
        }
        for (const ActualRow& entry : kActualTable)
            show(entry, 0.0, true);
    });
}
