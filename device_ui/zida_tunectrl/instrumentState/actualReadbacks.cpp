// The readouts of the instrument's actuals: one actual with the value a
// notification brought, or every readout from the driver's current actuals,
// each formatted with its actual's display pattern; then the spray chamber
// check. Every step runs under the error prompt (OK: the next step, the
// readout keeps its text; Cancel: the error to the caller).
#include "zida_tunecntrl.h"

#include "shell/tuneCalls.h"
#include "shell/tuneText.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr double kNoValue = -999.0;
constexpr int32_t kVaporizerActual = 1;
constexpr int32_t kSprayChamberActual = 21;
constexpr int32_t kTOFVacActual = 38;

// The readout of each actual that has one, in the order a full refresh fills
// them; the vaporizer's second readout and the TOF vacuum row follow their
// own rules.
struct ActualRow {
    int32_t actual;
    const char* readout;
    bool qtofOnly;
};
constexpr ActualRow kActualRows[] = {
    {0, "lblSource(0)", false},           {1, "lblSource(1)", false},
    {2, "lblSource(2)", false},           {3, "lblSource(3)", false},
    {6, "lblSource(7)", false},           {8, "lblSource(9)", false},
    {7, "lblSource(6)", false},           {1, "lblSource(10)", false},
    {40, "lblSource(11)", false},         {4, "lblDiagnosticValue(0)", false},
    {5, "lblDiagnosticValue(1)", true},   {kTOFVacActual, nullptr, false},
    {9, "lblDiagnosticValue(2)", false},  {12, "lblDiagnosticValue(3)", false},
    {10, "lblDiagnosticValue(4)", false}, {13, "lblDiagnosticValue(5)", false},
    {36, "lblDiagnosticValue(8)", false},
};
constexpr size_t kSheathRow = 7; // the trace of actual 1 follows it

// The readout an index updates on its own; Q-TOF-only for 5, 10, 13, 36.
struct SingleReadout {
    int32_t actual;
    const char* readout;
    bool qtofOnly;
};
constexpr SingleReadout kSingleReadouts[] = {
    {0, "lblSource(0)", false},           {2, "lblSource(2)", false},
    {3, "lblSource(3)", false},           {4, "lblDiagnosticValue(0)", false},
    {5, "lblDiagnosticValue(1)", true},   {6, "lblSource(7)", false},
    {7, "lblSource(6)", false},           {8, "lblSource(9)", false},
    {9, "lblDiagnosticValue(2)", false},  {10, "lblDiagnosticValue(4)", true},
    {12, "lblDiagnosticValue(3)", false}, {13, "lblDiagnosticValue(5)", true},
    {36, "lblDiagnosticValue(8)", true},  {40, "lblSource(11)", false},
};

const SingleReadout* singleReadoutOf(int32_t actual) {
    for (const SingleReadout& row : kSingleReadouts) {
        if (row.actual == actual)
            return &row;
    }
    return nullptr;
}
} // namespace

void zida_tunecntrl::UpdateAllActuals(double index, const Variant& value) {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateAllActuals");
    constexpr bool kNotDuringInit = false;
    auto step = [&](auto&& body) { resumeNext(body, kNotDuringInit); };
    // The driver's actuals, asked afresh for each call.
    auto actuals = [this] {
        ComPtr<IQvlMSActuals> found;
        tuneCheck(required(m_Globals).get_IActuals(found.put()));
        required(found);
        return found;
    };
    auto current = [&](int32_t actual) {
        Variant now;
        tuneCheck(actuals()->ActualValue(actual, &now));
        return now;
    };
    auto formatted = [&](const Variant& shown, int32_t actual) {
        Bstr pattern;
        tuneCheck(actuals()->ActualFormat(actual, &pattern));
        return Format(must(CDbl(shown)), pattern.str());
    };
    auto show = [&](const char* readout, const Variant& shown, int32_t actual) {
        form.get<Label>(readout).setCaption(formatted(shown, actual));
    };
    auto isQTOF = [this] {
        bool qtof = false;
        tuneCheck(required(m_Globals).ThisIsAQTOF(&qtof));
        return qtof;
    };
    auto tofVacuumReadout = [this] {
        return "lblDiagnosticValue(" + std::to_string(must(CInt(GetTOFVacuumLabelIndex()))) + ")";
    };
    auto tofVacuumActual = [this] { return must(CLng(GetTOFVacuumActualIndex())); };

    step([&] { logSetpointLine("    Updating Actual[" + CStr(index) + "] in UI"); });
    step([&] {
        trace.TR_PRINT("UpdateAllActuals, index, value = " + CStr(index) + "," +
                       tuneValueText(value));
    });

    // Exact equality: a fraction or a negative number names no actual.
    const bool whole = index >= 0.0 && index <= 64.0 && index == static_cast<int32_t>(index);
    const int32_t actual = whole ? static_cast<int32_t>(index) : -1;
    const SingleReadout* single = whole ? singleReadoutOf(actual) : nullptr;
    const bool noReadout = actual == kSprayChamberActual || actual == 29 || actual == 37;
    if (actual == kVaporizerActual) {
        step([&] { show("lblSource(1)", value, kVaporizerActual); });
        step([&] {
            const bool none = IsNumeric(value) && must(CDbl(value)) == kNoValue;
            show("lblSource(10)", none ? current(kVaporizerActual) : value, kVaporizerActual);
        });
    } else if (actual == kTOFVacActual) {
        step([&] {
            form.get<Label>(tofVacuumReadout()).setCaption(formatted(value, tofVacuumActual()));
        });
    } else if (single) {
        resumeNextIf([&] { return !single->qtofOnly || isQTOF(); },
                     [&] { step([&] { show(single->readout, value, single->actual); }); },
                     kNotDuringInit);
    } else if (!noReadout) {
        step([&] {
            trace.TR_PRINT("No actual index provided; updating ALL values");
            logSetpointLine("        No recognized Actual Index provided; updating ALL Actuals");
        });
        step([&] {
            trace.TR_PRINT("Source Type from Driver = " +
                           tuneValueText(current(kSprayChamberActual)));
        });
        for (size_t row = 0; row < std::size(kActualRows); ++row) {
            const ActualRow& r = kActualRows[row];
            if (r.actual == kTOFVacActual) {
                step([&] {
                    const int32_t tofActual = tofVacuumActual();
                    form.get<Label>(tofVacuumReadout())
                        .setCaption(formatted(current(tofActual), tofActual));
                });
            } else if (r.qtofOnly) {
                resumeNextIf(
                    isQTOF, [&] { step([&] { show(r.readout, current(r.actual), r.actual); }); },
                    kNotDuringInit);
            } else {
                step([&] { show(r.readout, current(r.actual), r.actual); });
            }
            if (row == kSheathRow)
                step([&] {
                    trace.TR_PRINT("Else Update SheathTemp Actual: " +
                                   tuneValueText(current(kVaporizerActual)));
                });
        }
    }

    // The spray chamber check, after every path.
    step([&] {
        const int16_t chamber = must(CInt(current(kSprayChamberActual)));
        if (chamber != m_LastSprayChamberType) {
            m_LastSprayChamberType = chamber;
            EnableAutotuneButtonsForInstrumentState();
        }
    });
}
