// The indexed slicer dialog (frmIndexedSlicer.h).
#include "engineering/frmIndexedSlicer.h"

#include <utility>

#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

using CK = ControlKind;
constexpr int32_t slicer_eSlicerPosition = 196;
constexpr int16_t slicer_kWideFirst = 0;
constexpr int16_t slicer_kWideLast = 3;
constexpr int16_t slicer_kNarrowFirst = 4;
constexpr int16_t slicer_kNarrowLast = 9;
constexpr int16_t slicer_kPositions = 10;
// optSlicerWidth: 0 the narrow positions, 1 the wide ones.
constexpr int16_t slicer_kHighResolution = 0;
constexpr int16_t slicer_kHighSensitivity = 1;
constexpr const char* slicer_kCrLf = "\r\n";
constexpr const char* slicer_kRunTimePattern = "#.0";
thread_local frmIndexedSlicer* slicer_t_showing = nullptr;

constexpr int slicer_kRowTop = 600;
constexpr int slicer_kRowPitch = 360;
constexpr int slicer_kNarrowGap = 120; // between the wide and the narrow rows

int slicer_rowTop(int p) {
    return slicer_kRowTop + p * slicer_kRowPitch +
           (p >= slicer_kNarrowFirst ? slicer_kNarrowGap : 0);
}

std::vector<TuneControlSpec> slicer_makeSlicerControls() {
    // The row captions and names outlive the table: they are static.
    static const char* const digits[slicer_kPositions] = {"0", "1", "2", "3", "4",
                                                          "5", "6", "7", "8", "9"};
    std::vector<TuneControlSpec> rows = {
        {"lblHeading", 0, CK::Label, "", 0, "Slicer Mode", {120, 120, 1200, 435}},
        {"lblHeading", 1, CK::Label, "", 0, "Position", {1320, 120, 720, 435}},
        {"lblHeading", 2, CK::Label, "", 0, "Run Time (hours)", {2100, 120, 960, 435}},
        {"lblHeading", 3, CK::Label, "", 0, "On Time (hours)", {3120, 120, 960, 435}},
        {"lblHeading", 4, CK::Label, "", 0, "Dirty", {3960, 120, 240, 435}, false},
        {"Frame_SlicerMode", -1, CK::Frame, "", 0, "", {120, slicer_kRowTop, 1200, 3840}},
        {"optSlicerWidth",
         slicer_kHighResolution,
         CK::OptionButton,
         "Frame_SlicerMode",
         0,
         "High Resolution",
         {0, 2280, 1200, 495}},
        {"optSlicerWidth",
         slicer_kHighSensitivity,
         CK::OptionButton,
         "Frame_SlicerMode",
         0,
         "High Sensitivity",
         {0, 480, 1200, 495}},
        {"Line1",
         -1,
         CK::Line,
         "",
         0,
         "",
         {120, slicer_rowTop(slicer_kNarrowFirst) - 90, 3960, 15}},
    };
    for (int p = 0; p < slicer_kPositions; ++p)
        rows.push_back({"optSlicerPosition",
                        p,
                        CK::OptionButton,
                        "",
                        0,
                        digits[p],
                        {1440, slicer_rowTop(p), 600, 300}});
    for (int p = 0; p < slicer_kPositions; ++p) {
        rows.push_back(
            {"lblRunTime", p, CK::Label, "", 0, "?", {2160, slicer_rowTop(p) + 30, 900, 255}});
        rows.push_back(
            {"lblOnTime", p, CK::Label, "", 0, "?", {3180, slicer_rowTop(p) + 30, 900, 255}});
        rows.push_back(
            {"chkDirty", p, CK::CheckBox, "", 0, "", {4020, slicer_rowTop(p), 150, 255}, false});
    }
    const int buttons = slicer_rowTop(slicer_kNarrowLast) + slicer_kRowPitch + 120;
    rows.push_back({"cmdResetSlicer",
                    -1,
                    CK::CommandButton,
                    "",
                    0,
                    "Reset Slicer Run Time",
                    {120, buttons, 3960, 375}});
    rows.push_back({"cmdOk", -1, CK::CommandButton, "", 0, "&OK", {120, buttons + 480, 1260, 375}});
    rows.push_back(
        {"cmdCancel", -1, CK::CommandButton, "", 0, "&Cancel", {1470, buttons + 480, 1260, 375}});
    rows.push_back(
        {"cmdApply", -1, CK::CommandButton, "", 0, "Apply", {2820, buttons + 480, 1260, 375}});
    return rows;
}

} // namespace

const std::vector<TuneControlSpec>& frmIndexedSlicer::controls() {
    static const std::vector<TuneControlSpec> rows = slicer_makeSlicerControls();
    return rows;
}

frmIndexedSlicer::frmIndexedSlicer(ErrorReport report) : report_(std::move(report)) {
    Form& f = form();
    std::vector<std::string> widths(2), positions;
    for (const TuneControlSpec& spec : controls()) {
        if (spec.name == "optSlicerWidth")
            widths[static_cast<size_t>(spec.index)] = std::string(spec.caption);
        if (spec.name == "optSlicerPosition")
            positions.emplace_back(spec.caption);
    }
    for (const TuneControlSpec& spec : controls()) {
        const std::string name = tuneControlName(spec);
        Control* control = nullptr;
        switch (spec.kind) {
        case CK::OptionButton:
            if (!f.findOptionGroup(std::string(spec.name)))
                f.addOptionGroup(std::string(spec.name),
                                 spec.name == "optSlicerWidth" ? widths : positions);
            control = &f.get<OptionButton>(name);
            break;
        case CK::Label:
            control = &f.add<Label>(name, std::string(spec.caption));
            break;
        case CK::Frame:
            control = &f.add<Frame>(name);
            break;
        case CK::Line:
            control = &f.add<Line>(name);
            break;
        case CK::CheckBox:
            control = &f.add<CheckBox>(name);
            break;
        default:
            control = &f.add<CommandButton>(name);
            break;
        }
        control->setCaption(std::string(spec.caption));
        control->setVisible(spec.visible);
    }
    f.get<CommandButton>("cmdApply").setEnabled(false);
    f.getOptionGroup("optSlicerWidth").Click.connect([this](int index) {
        if (loading_)
            return; // the loading runs the mode handling itself
        reported("optSlicerWidth_Click",
                 [&] { optSlicerWidth_Click(static_cast<int16_t>(index)); });
    });
    f.getOptionGroup("optSlicerPosition").Click.connect([this](int index) {
        reported("optSlicerPosition_Click",
                 [&] { optSlicerPosition_Click(static_cast<int16_t>(index)); });
    });
    f.get<CommandButton>("cmdApply").Click.connect([this] {
        reported("cmdApply_Click", [&] { cmdApply_Click(); });
    });
    f.get<CommandButton>("cmdOk").Click.connect(
        [this] { reported("cmdOk_Click", [&] { cmdOk_Click(); }); });
    f.get<CommandButton>("cmdCancel").Click.connect([this] { cmdCancel_Click(); });
    f.get<CommandButton>("cmdResetSlicer").Click.connect([this] { cmdResetSlicer_Click(); });

    m_Globals = created<_clsTOFGlobals>(CLSID_clsTOFGlobals);
    vbCheck(m_Globals->Init());
    m_TuneGlobals = created<_TuneGlobals>(CLSID_TuneGlobals);
    vbCheck(m_TuneGlobals->put_CurrentTimeSegment(0));
    vbCheck(m_TuneGlobals->put_CurrentScanSegment(0));
    m_TuneParams = created<_clsTuneParamsXML>(CLSID_clsTuneParamsXML);
}

template <class Body>
void frmIndexedSlicer::reported(const char* procedure, Body&& body) {
    try {
        body();
    } catch (const VbError& error) {
        if (report_)
            report_(procedure, error);
    }
}

frmIndexedSlicer* frmIndexedSlicer::showing() {
    return slicer_t_showing;
}

void frmIndexedSlicer::show() {
    if (!Form_Load())
        return;
    frmIndexedSlicer* const outer = std::exchange(slicer_t_showing, this);
    try {
        modal.showModal();
    } catch (...) {
        slicer_t_showing = outer;
        throw;
    }
    slicer_t_showing = outer;
}

double frmIndexedSlicer::slicerPosition() {
    ComPtr<IQvlMSSetpoints> setpoints;
    vbCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    int32_t ts = 0;
    int32_t ss = 0;
    vbCheck(required(m_TuneGlobals).get_CurrentTimeSegment(&ts));
    vbCheck(m_TuneGlobals->get_CurrentScanSegment(&ss));
    Variant value;
    vbCheck(required(setpoints).get_SetpointValue(slicer_eSlicerPosition, ts, ss, &value));
    return must(CDbl(value));
}

bool frmIndexedSlicer::Form_Load() {
    TraceObj trace;
    trace.TR_ENTRY(4, "frmIndexedSlicer_Load");
    ComPtr<IQvlMSSetpoints> setpoints;
    vbCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    if (!setpoints) {
        showPrompt("ZIRI engine is not started.", "", PromptButtons::Ok);
        return false;
    }
    const double position = slicerPosition();
    const bool narrow = position >= slicer_kNarrowFirst && position <= slicer_kNarrowLast;
    const int16_t mode = narrow ? slicer_kHighResolution : slicer_kHighSensitivity;
    {
        // Its errors end the loading: the mode handling runs outside the click's report.
        const struct Loading {
            bool& flag;
            explicit Loading(bool& f) : flag(f) { flag = true; }
            ~Loading() { flag = false; }
        } loading(loading_);
        form().getOptionGroup("optSlicerWidth").select(mode);
    }
    optSlicerWidth_Click(mode);
    ShowSlicerRunTimes();
    return true;
}

void frmIndexedSlicer::EnableSlicerPositionRow(int16_t position, bool enabled) {
    const std::string p = "(" + std::to_string(position) + ")";
    for (const char* name : {"optSlicerPosition", "lblRunTime", "lblOnTime", "chkDirty"})
        form().get<Control>(name + p).setEnabled(enabled);
}

void frmIndexedSlicer::optSlicerWidth_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optSlicerWidth_Click");
    const bool narrow = index == slicer_kHighResolution;
    for (int16_t p = 0; p < slicer_kPositions; ++p)
        EnableSlicerPositionRow(p, narrow == (p >= slicer_kNarrowFirst));
    const int16_t first = narrow ? slicer_kNarrowFirst : slicer_kWideFirst;
    const int16_t last = narrow ? slicer_kNarrowLast : slicer_kWideLast;
    const double position = slicerPosition();
    int16_t chosen = 0;
    if (position >= first && position <= last) {
        chosen = must(CInt(Variant(position)));
    } else {
        const char* name = narrow ? "MostRecentNarrowPosition" : "MostRecentWidePosition";
        double remembered = 0.0;
        vbCheck(required(m_TuneParams)
                    .GetManualTuneValue(Bstr("IndexedSlicer"), Bstr(name), false, &remembered));
        // A file value outside the mode's positions (none of its options
        // offers it) counts as the mode's first position.
        if (remembered >= first && remembered <= last) {
            chosen = must(CInt(Variant(remembered)));
        } else {
            trace.TR_PRINT(std::string(name) + " = " + CStr(remembered) +
                           " is no position of the mode; using " + std::to_string(first));
            chosen = first;
        }
        (narrow ? m_MostRecentNarrowPosition : m_MostRecentWidePosition) = chosen;
    }
    form().getOptionGroup("optSlicerPosition").select(chosen);
}

void frmIndexedSlicer::optSlicerPosition_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optSlicerPosition_Click");
    const int16_t held = must(CInt(Variant(slicerPosition())));
    form().get<CommandButton>("cmdApply").setEnabled(index != held);
}

void frmIndexedSlicer::cmdApply_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdApply_Click");
    if (showPrompt(std::string("Changing Slicer Position should be done as infrequently as "
                               "possible.") +
                       slicer_kCrLf + "Are you sure you want to change slicer position?",
                   "Confirm Slicer Position Change", PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    applyPosition();
    ShowSlicerRunTimes();
    form().get<CommandButton>("cmdApply").setEnabled(false);
}

void frmIndexedSlicer::applyPosition() {
    const bool narrow =
        form().getOptionGroup("optSlicerWidth").option(slicer_kHighResolution).value();
    const int16_t first = narrow ? slicer_kNarrowFirst : slicer_kWideFirst;
    const int16_t last = narrow ? slicer_kNarrowLast : slicer_kWideLast;
    const int selected = form().getOptionGroup("optSlicerPosition").selectedIndex();
    // Only a position of the selected mode is ever written.
    if (selected < first || selected > last)
        throw VbError(5, "No slicer position of the selected mode is selected");
    vbCheck(required(m_TuneParams)
                .WriteTuneParamValue(
                    Bstr("IndexedSlicer"),
                    Bstr(narrow ? "MostRecentNarrowPosition" : "MostRecentWidePosition"),
                    Bstr(std::to_string(selected)), Bstr("ManualTuneParameters")));
    ComPtr<IQvlMSSetpoints> setpoints;
    vbCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    vbCheck(required(setpoints).put_SetpointValue(slicer_eSlicerPosition, 0, 0,
                                                  Variant(static_cast<double>(selected))));
}

void frmIndexedSlicer::cmdOk_Click() {
    if (form().get<CommandButton>("cmdApply").enabled())
        cmdApply_Click();
    modal.hide();
}

void frmIndexedSlicer::cmdCancel_Click() {
    modal.hide();
}

void frmIndexedSlicer::cmdResetSlicer_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdResetSlicer_Click");
    try {
        if (showPrompt(std::string("Reset the counter only AFTER slicer has been cleaned.") +
                           slicer_kCrLf +
                           "Are you sure you want to reset the slicer run time counter?",
                       "Confirm Slicer Runtime Change", PromptButtons::YesNo) != PromptAnswer::Yes)
            return;
        ComPtr<IMSControl> control;
        vbCheck(required(m_Globals).get_IControl(control.put()));
        vbCheck(required(control).ResetAutoSlicer());
    } catch (const VbError&) {
        showPrompt("Error to Reset auto Slicer run time", "", PromptButtons::Ok);
        return;
    }
    ShowSlicerRunTimes();
}

void frmIndexedSlicer::ShowSlicerRunTimes() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ShowSlicerRunTimes");
    // Until the driver has the firmware's first reply the call fails and the
    // labels keep what they show ("?").
    try {
        ComPtr<IMSControl> control;
        vbCheck(required(m_Globals).get_IControl(control.put()));
        Variant times;
        vbCheck(required(control).get_SlicerRuntime(&times));
        const SafeArray* array = times.parray();
        if (!array)
            return;
        for (int32_t p = 0; p < slicer_kPositions; ++p) {
            for (const auto& [name, element] :
                 {std::pair{"lblRunTime", 2 * p}, std::pair{"lblOnTime", 2 * p + 1}}) {
                Variant hours;
                const int32_t at[] = {element};
                if (FAILED(array->getElement(at, hours)))
                    return;
                form()
                    .get<Label>(std::string(name) + "(" + std::to_string(p) + ")")
                    .setCaption(Format(must(CDbl(hours)), slicer_kRunTimePattern));
            }
        }
    } catch (const VbError&) {
    }
}
