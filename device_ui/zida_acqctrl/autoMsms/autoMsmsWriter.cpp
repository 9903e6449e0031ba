// The auto MS/MS page's writer: the survey scan as setpoints of the current
// time segment and experiment, everything else as data-dependent values of
// the time segment, written only while the segment is in auto MS/MS mode.
// WriteDDE_Parameters reports a failing step (traced, its description in a
// message box) and goes on with the next; a stop (a charge item, default
// delta retention time or list cell it cannot write) shows its message and
// raises, so that the save reports the failure instead of success with the
// rest unwritten. Also the MS/MS scan block's transients and rate that both
// MS/MS pages write. Runs on the editor's user-interface thread.
#include <string_view>

#include "autoMsms/autoMsmsPage.h"
#include "autoMsms/tableArrays.h"
#include "collisionEnergy/ceTransfer.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/UserControl1Procedure.h"
#include "shell/editorErrors.h"

using pages::numericText;

namespace {

constexpr int16_t kAutoMSMSMode = 2;
constexpr int16_t kDefaultIsolationWidth = 1; // Medium
constexpr int16_t kNoIsolationWidthNumber = 0;
constexpr const char* kInvalidMsmsIsolationWidth =
    "Invalid input in for MS/MS Scan tab Isolation width:";
constexpr const char* kInvalidChargeItem =
    "Invalid input for Auto MS/MS More tab Preferred Charge List: ";
constexpr const char* kInvalidDefaultDeltaRT =
    "Invalid input for Auto MS/MS Preferred/Exclude tab default Delta Ret. Time: ";

// A stop of the writer: its message was shown; the writer raises it.
struct WriterStop {
    VbError error;
};

[[noreturn]] void stopWith(const std::string& message) {
    showPrompt(message, "", PromptButtons::Ok);
    throw WriterStop{VbError(kVbErrorInvalidParameter, message)};
}

// The charge code of an "Active" list item (">3" first: it holds "3"), -1 for none.
int16_t chargeCode(const std::string& item) {
    const auto has = [&](std::string_view part) { return item.find(part) != std::string::npos; };
    if (has(">3"))
        return 3;
    if (has("1"))
        return 0;
    if (has("2"))
        return 1;
    if (has("3"))
        return 2;
    if (has("Unk"))
        return 4;
    return -1;
}

} // namespace

Variant AutoMsmsPage::storedDDE(const char* parameter) {
    return pages::currentDDE(state(), parameter);
}

void AutoMsmsPage::putDDE(const char* parameter, const Variant& value) {
    ::putDDE(state(), parameter, value);
}

void AutoMsmsPage::WriteAutoMSMSmode() {
    pages::pageRoutine(state(), "WriteAutoMSMSmode", [&](TraceObj& trace) {
        if (must(CInt(pages::current(state(), "MSMSMode"))) != kAutoMSMSMode) {
            trace.TR_PRINT("Current mode is not AutoMSMS");
            return;
        }
        WriteSurveyScan();
        WriteDDE_Parameters();
    });
}

void AutoMsmsPage::WriteSurveyScan() {
    pages::pageRoutine(state(), "WriteSurveyScan", [&](TraceObj&) {
        if (control_.m_bOfflineMethodEditor)
            return;
        pages_.write_ScanRange(ScanKind_AutoSurvey);
        pages_.SetScanRate_SurveyScan();
    });
}

void AcqPages::WriteMSMSTransientsAndRate(const std::string& transients, const std::string& rate,
                                          int32_t transientsIndex) {
    pages::pageRoutine(state(), "WriteMSMSTransientsAndRate", [&](TraceObj&) {
        EditorThreadState& s = state();
        const double transientsValue = must(CDbl(std::string_view(transients)));
        const double rateValue = must(CDbl(std::string_view(rate)));
        IQvlMSDataDependentExperiments& dde = required(s.g_QvlMSDDESetpoint);
        Variant stored;
        vbCheck(dde.get_DDEValues(s.g_CurrentTimeSegment, transientsIndex, &stored));
        vbCheck(dde.put_DDEValues(s.g_CurrentTimeSegment, transientsIndex,
                                  Variant(transientsValue)));
        try {
            CalculateCycleTime();
            pages::put(s, "AcquisitionRateMSMS", Variant(rateValue));
        } catch (const VbError&) {
            dde.put_DDEValues(s.g_CurrentTimeSegment, transientsIndex, stored);
            throw;
        }
    });
}

void AutoMsmsPage::WriteDDE_Parameters() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "WriteDDE_Parameters");
    EditorThreadState& s = state();
    Form& f = form();
    // One step: a failure is traced and shown, and the next step runs.
    const auto step = [&](auto body) {
        try {
            body();
        } catch (const VbError& error) {
            trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
            showPrompt(error.description(), "", PromptButtons::Ok);
        }
    };
    // A table's arrays: its traces and messages, then its writes (each its
    // own step), its cell errors reported, or its stop.
    const auto write = [&](const TableArrays& arrays) {
        for (const std::string& line : arrays.traces)
            trace.TR_PRINT(line);
        for (const std::string& message : arrays.messages)
            showPrompt(message, "", PromptButtons::Ok);
        if (arrays.outcome == TableArrays::Outcome::Stopped)
            stopWith(arrays.stopMessage);
        for (const VbError& error : arrays.cellErrors) {
            trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
            showPrompt(error.description(), "", PromptButtons::Ok);
        }
        for (const DdeValueWrite& w : arrays.writes)
            step([&] { putDDE(w.parameter.c_str(), w.value); });
    };
    const auto text = [&](const char* box) { return f.get<TextBox>(box).text(); };
    const auto ticked = [&](const char* box) { return f.get<CheckBox>(box).checked(); };
    const auto flag = [&](const char* parameter, bool value) {
        step([&] { putDDE(parameter, Variant::fromBool(value)); });
    };
    const auto real = [&](const char* parameter, const char* box) {
        step([&] { putDDE(parameter, Variant(must(CDbl(std::string_view(text(box)))))); });
    };
    const auto whole = [&](const char* parameter, const char* box) {
        if (numericText(text(box)))
            step([&] { putDDE(parameter, Variant(TextToLong(text(box)))); });
    };
    const auto grid = [&](const char* name) -> GridModel& {
        GridModel& g = f.get<GridModel>(name);
        g.performAction(kGridActionExitEditMode);
        return g;
    };
    const auto rows = [&](const char* name) -> const Recordset& {
        return required(grid(name).dataSource());
    };

    try {
        // 1. Collision energy.
        trace.TR_PRINT("Write collision energy");
        int32_t ceRows = 0;
        step([&] {
            const TableArrays table = ceTableArrays(rows(grid::CE2));
            ceRows = table.rowCount;
            write(table);
        });
        step([&] {
            const int mode = f.getOptionGroup(autoCtl::grpOptCE2).selectedIndex();
            if (mode == CEMode_Table && ceRows == 0) {
                showPrompt(InstrumentTypeString(s) + kEmptyCETable, "", PromptButtons::Ok);
                return;
            }
            const int16_t code = mode == CEMode_Table     ? CEMode_Table
                                 : mode == CEMode_Formula ? CEMode_Formula
                                                          : CEMode_Fixed;
            putDDE("DDECollEngEnable", Variant(code));
        });
        step([&] { pages_.WriteFixedCEs(true); });
        step([&] { pages_.WriteSlopeOffsets(true); });
        step([&] { pages_.UpdateAutoCEPlot(); });

        // 2. Static exclusion list.
        step([&] {
            write(staticExclusionArrays(rows(grid::InExMassList), storedDDE("ExclusionMinMass")));
        });

        // 3. MS/MS scan.
        trace.TR_PRINT("Write MS/MS parameters");
        if (!control_.m_bOfflineMethodEditor) {
            step([&] { pages_.write_ScanRange(ScanKind_AutoMSMS); });
            step([&] {
                pages_.WriteMSMSTransientsAndRate(text(msmsAcquireBox(kScanBoxTransients)),
                                                  text(msmsAcquireBox(kScanBoxRate)),
                                                  GetNumTransIonSPForCurrentSamplingRate(s));
            });
            trace.TR_PRINT("survey ms2 time index= " + std::to_string(s.g_CurrentTimeSegment) +
                           ", Rate = " + text(msmsAcquireBox(kScanBoxRate)));
        }

        // 4. Isolation width.
        step([&] {
            const std::string width = f.get<ComboBox>(autoCtl::Combo2).text();
            int16_t code = -1;
            for (int16_t c = 0; c < static_cast<int16_t>(std::size(kIsolationWidthTexts)); ++c)
                if (width == kIsolationWidthTexts[c])
                    code = c;
            if (code < 0) {
                showPrompt(kInvalidMsmsIsolationWidth + std::to_string(kNoIsolationWidthNumber), "",
                           PromptButtons::Ok);
                code = kDefaultIsolationWidth;
            }
            putDDE("Isolation Width", Variant(code));
        });

        // 5. Active exclusion.
        trace.TR_PRINT("Write active exclusion params");
        const bool exclusion = ticked(autoCtl::chkAutoMSMSActiveExclusion);
        flag("ActiveExclusionEnabled", exclusion);
        trace.TR_PRINT("eActiveExclusionEnabled value = " + trueFalse(exclusion));
        whole("ExcludedAfter", autoCtl::txtExcludedAfter);
        if (numericText(text(autoCtl::txtReleasedAfter)))
            real("ReleaseAfter", autoCtl::txtReleasedAfter);
        trace.TR_PRINT("eReleaseAfter value = " + text(autoCtl::txtReleasedAfter));
        whole("AutoActiveDelay", autoCtl::txtActiveDelay);

        // 6. Precursor selection.
        trace.TR_PRINT("Write precursor selection parameters");
        if (numericText(text(autoCtl::txtMaxPrecursors)))
            step([&] {
                putDDE("numAbuns", Variant(TextToLong(text(autoCtl::txtMaxPrecursors))));
                pages_.CalculateCycleTime();
            });
        if (numericText(text(autoCtl::txtPrecursorAbsThreshold)))
            real("CenThrshldAbsIon", autoCtl::txtPrecursorAbsThreshold);
        if (numericText(text(autoCtl::txtPrecursorRelThreshold)))
            real("CenThrshldRelIon", autoCtl::txtPrecursorRelThreshold);

        // 7. Charge-state preference, in the "Active" list's order.
        step([&] {
            const ListBox& active = f.get<ListBox>(autoCtl::PVListBox2);
            if (active.listCount() == 0) {
                putDDE("AutoPrefState", Variant());
                return;
            }
            SafeArray codes = SafeArray::vector(VT_I2, static_cast<uint32_t>(active.listCount()));
            for (int i = 0; i < active.listCount(); ++i) {
                const int16_t code = chargeCode(active.list(i));
                if (code < 0)
                    stopWith(kInvalidChargeItem + active.list(i));
                const int32_t at[] = {i};
                vbCheck(codes.putElement(at, Variant(code)));
            }
            putDDE("AutoPrefState", Variant(std::move(codes)));
        });

        // 8. Sort order.
        flag("AutoSortCharge", f.getOptionGroup(autoCtl::grpSortChargeOrAbund).option(0).value());

        // 9. Scan speed and isolation-range exclusion.
        const bool vary = ticked(autoCtl::chkVaryScanSpeed);
        const bool ranges = ticked(autoCtl::chkActiveExclusionOfIsolationRanges);
        step([&] {
            const auto traceChange = [&](const char* label, const char* parameter, bool to) {
                trace.TR_PRINT(std::string(label) + "[" + std::to_string(ddeIndex(parameter)) +
                               "] = " + CStr(storedDDE(parameter)).valueOr("") +
                               "; changing to " + trueFalse(to));
            };
            traceChange("PrecursorAbundanceBasedScanSpeed", "PrecursorAbundBasedScanSpeed", vary);
            traceChange("ExclMediumAndWideIsolationRange", "ExclMediumAndWideIsolationRange",
                        ranges);
        });
        flag("PrecursorAbundBasedScanSpeed", vary);
        flag("ExclMediumAndWideIsolationRange", ranges);

        // 10. Preferred/exclude defaults.
        step([&] {
            const std::string deltaRT = text(autoCtl::txtAutoDefDeltaRT);
            if (deltaRT.empty()) {
                trace.TR_PRINT("Write eAutoDefDeltaRT = " +
                               CStr(storedDDE("AutoDefDeltaRT")).valueOr(""));
                putDDE("AutoDefDeltaRT", Variant(kNotSetValue));
            } else if (!IsNumeric(deltaRT)) {
                stopWith(kInvalidDefaultDeltaRT + deltaRT);
            } else {
                putDDE("AutoDefDeltaRT", Variant(must(CDbl(std::string_view(deltaRT)))));
            }
        });
        const std::string deltaMass = text(autoCtl::txtAutoDefDeltaMass);
        if (numericText(deltaMass))
            step([&] {
                const double ppm = must(CDbl(std::string_view(deltaMass)));
                putDDE("AutoDefDeltaMass", Variant(ppm));
                trace.TR_PRINT("DeltaMassForPrefer value = " + deltaMass);
                control_.m_dAutoDefDeltaMass = ppm;
            });

        // 11. Preferred/exclude list.
        step([&] { write(preferredListArrays(rows(grid::AutoMSMS), storedDDE("AutoOn"))); });

        // 12.-15.
        flag("AutoMSMSPreferredOnly", ticked(autoCtl::chkPreferredOnly));
        step([&] {
            const int model = f.get<ComboBox>(autoCtl::ComboIsotopeModel).listIndex();
            putDDE("IsotopeModel", Variant(static_cast<int16_t>(model < 0 ? 0 : model)));
        });
        real("PurityStringency", autoCtl::txtPurityStringency);
        real("PurityCutoff", autoCtl::txtPurityCutoff);
        real("TargetMS2TIC", autoCtl::txtTargetMS2TIC);
        flag("UseMS2AccLimit", ticked(autoCtl::chkUseMS2AccLimit));
        flag("UseDynPrecursorRejection", ticked(autoCtl::chkUseDynPrecursorRejection));

        // 16. Developer parameters.
        step([&] { write(developerParameterArray(rows(grid::DEParams))); });
    } catch (const WriterStop& stop) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), stop.error));
        throw stop.error;
    }
}
