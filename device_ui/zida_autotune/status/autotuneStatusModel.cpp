// The status window's panes, boxes and codes (see autotuneStatusModel.h).
#include "status/autotuneStatusModel.h"

#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "massRangeTop.h"
#include "trace.h"
#include "tuneTime.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;

namespace {

constexpr const char* kFull = "FullAutotuneStatus";
constexpr const char* kStd = "StdAutotuneStatus";
constexpr const char* kQuick = "QuicktuneStatus";
constexpr const char* kDetGain = "SetDetGainStatus";
constexpr const char* kFps = "PS_StdAutotuneStatus";
// The plot's wait for its first spectra once attached.
constexpr uint32_t kFeedSettlingMs = 3000;

struct BoxRow {
    const char* name;
    const char* pane;
    const char* caption;
    int32_t start; // -1: no codes of its own (or by mode, 103-108)
    int32_t end;
};

// In the panes' order, each from top to bottom (the full pane by column).
constexpr BoxRow kBoxes[] = {
    {"Check1", kFull, "Initialize tune parameters", 135, 136},
    {"Check2", kFull, "Initialize all setpoints", 5, 6},
    {"Check3", kFull, "Set baseline", 7, 8},
    {"Check5", kFull, "Ramp OctDC2", 11, 12},
    {"Check68", kFull, "Quad AMU", 146, 147},
    {"Check60", kFull, "MidMirror", 55, 56},
    {"Check4", kFull, "Check and adjust abundance", 13, 14},
    {"Check7", kFull, "Axis calibration", 15, 16},
    {"Check6", kFull, "Check and adjust abundance", 9, 10},
    {"Check61", kFull, "Axis calibration", 137, 138},
    {"Check8", kFull, "Optimize source optics", 17, 18},
    {"Check10", kFull, "TOF Energy OffSet", 21, 22},
    {"Check62", kFull, "Lens1", 140, 141},
    {"Check63", kFull, "Lens2", 142, 143},
    {"Check29", kFull, "Octopole OffSet", 23, 24},
    {"Check11", kFull, "Oct2 DC", 25, 26},
    {"Check12", kFull, "Ion Focus", 27, 28},
    {"Check13", kFull, "Beam Shapers", 29, 30},
    {"Check14", kFull, "Vertical Beam Shaper", 33, 34},
    {"Check15", kFull, "Slits", 35, 36},
    {"Check16", kFull, "BotSlit", 37, 38},
    {"Check18", kFull, "Ion Focus", 41, 42},
    {"Check28", kFull, "Check and adjust abundance", 45, 46},
    {"Check19", kFull, "Optimize resolution", 47, 48},
    {"Check9", kFull, "TOF Energy Offset", 43, 44},
    {"Check17", kFull, "Beam Shapers", 31, 32},
    {"Check20", kFull, "MidMirror", 49, 50},
    {"Check21", kFull, "AccFocus", 51, 52},
    {"Check27", kFull, "Puller Offset", 150, 151},
    {"Check22", kFull, "MidMirror", 53, 54},
    {"Check23", kFull, "Check and adjust abundance", 57, 58},
    {"Check24", kFull, "Axis calibration", 59, 60},
    {"Check69", kFull, "Quad AMU", 148, 149},
    {"Check25", kFull, "Set detector gain", 61, 62},
    {"Check50", kFull, "Adjust baseline", -1, -1},
    {"Check51", kFull, "Adjust abundance", -1, -1},
    {"Check52", kFull, "Adjust PMT", -1, -1},
    {"Check26", kFull, "Axis calibration", 63, 64},
    {"Check30", kStd, "Check and adjust abundance", 65, 66},
    {"Check31", kStd, "Optimize source optics", 67, 68},
    {"Check32", kStd, "OctDC2", 69, 70},
    {"Check33", kStd, "IonFocus", 71, 72},
    {"Check34", kStd, "VertQ", 73, 74},
    {"Check35", kStd, "BotSlit", 75, 76},
    {"Check36", kStd, "Check and adjust abundance", 77, 78},
    {"Check37", kStd, "Optimize resolution", 79, 80},
    {"Check38", kStd, "MidMirror", 81, 82},
    {"Check39", kStd, "Axis calibration", 83, 84},
    {"Check40", kStd, "Set Detector Gain", 85, 86},
    {"Check53", kStd, "Adjust baseline", -1, -1},
    {"Check54", kStd, "Adjust abundance", -1, -1},
    {"Check55", kStd, "Adjust PMT", -1, -1},
    {"Check41", kStd, "Axis calibration", 87, 88},
    {"Check42", kStd, "Tune report", -1, -1},
    {"Check43", kQuick, "Optimize source optics", 89, 90},
    {"Check44", kQuick, "VertQ", 91, 92},
    {"Check45", kQuick, "BotSlit", 93, 94},
    {"Check46", kQuick, "Optimize resolution", 95, 96},
    {"Check47", kQuick, "MidMirror", 97, 98},
    {"Check48", kQuick, "Axis calibration", 99, 100},
    {"Check49", kQuick, "Tune report", -1, -1},
    {"Check56", kDetGain, "Set detector gain", 101, 102},
    {"Check57", kDetGain, "Adjust baseline", -1, -1},
    {"Check58", kDetGain, "Adjust abundance", -1, -1},
    {"Check59", kDetGain, "Adjust PMT", -1, -1},
    {"Check64", kFps, "Set baseline", 109, 110},
    {"Check72", kFps, "Axis calibration", 113, 114},
    {"Check71", kFps, "Optimize resolution", 115, 116},
    {"Check76", kFps, "MidMirror", 117, 118},
    {"Check65", kFps, "Axis calibration", 119, 120},
    {"Check66", kFps, "Optimize resolution", 121, 122},
    {"Check67", kFps, "MidMirror", 123, 124},
    {"Check73", kFps, "Set baseline", 129, 130},
    {"Check74", kFps, "Axis calibration", 133, 134},
    {"Check75", kFps, "Tune report", -1, -1},
};

// Codes 103 to 108 (baseline, abundance, PMT) by the pane the mode chooses.
const char* detectorBox(int32_t mode, int32_t code) {
    const int which = (code - 103) / 2;
    static constexpr const char* full[] = {"Check50", "Check51", "Check52"};
    static constexpr const char* standard[] = {"Check53", "Check54", "Check55"};
    static constexpr const char* gain[] = {"Check57", "Check58", "Check59"};
    if (mode == AUTOTUNE_TYPES::AUTO_FULL)
        return full[which];
    if (mode == AUTOTUNE_TYPES::AUTO_STANDARD)
        return standard[which];
    return gain[which];
}

const char* paneOfMode(int32_t mode) {
    switch (mode) {
    case AUTOTUNE_TYPES::AUTO_FULL:
        return kFull;
    case AUTOTUNE_TYPES::AUTO_STANDARD:
        return kStd;
    case AUTOTUNE_TYPES::AUTO_QUICK:
        return kQuick;
    case AUTOTUNE_TYPES::AUTO_SET_DETECTOR_GAIN:
        return kDetGain;
    case AUTOTUNE_TYPES::AUTO_FASTPOLARITYSWITCHING:
        return kFps;
    default:
        return nullptr;
    }
}

const char* paneTrace(const std::string& pane) {
    if (pane == kFull)
        return "show FullAutotuneStatus";
    if (pane == kStd)
        return "show StandardAutotuneStatus";
    if (pane == kQuick)
        return "show QuicktuneStatus";
    if (pane == kDetGain)
        return "show SetDetGainStatus";
    return "show FastPolaritySwitchingAutotuneStatus";
}

} // namespace

AutotuneStatusModel::AutotuneStatusModel(const StatusWindowInstrument& instrument,
                                         std::shared_ptr<AutotuneSpectrumFeed> feed, Pause pause,
                                         ServiceSource service)
    : massRangeTop_(instrument.massRangeTop), feed_(std::move(feed)), pause_(std::move(pause)),
      service_(std::move(service)) {
    if (!pause_)
        pause_ = [](uint32_t ms) { tunePumpingPause(ms); };
    if (!service_)
        service_ = [] {
            ComPtr<_clsTOFGlobals> globals;
            vbCheck(createInstance(CLSID_clsTOFGlobals, globals));
            vbCheck(globals->Init());
            ComPtr<IUnknown> signalBuffer;
            vbCheck(globals->GetSignalBufferService(signalBuffer.put()));
            return signalBuffer;
        };
    for (const char* pane : {kFull, kStd, kQuick, kDetGain, kFps})
        panes_.emplace_back(pane, false);
    for (const BoxRow& row : kBoxes) {
        index_[row.name] = boxes_.size();
        boxes_.push_back({row.name, row.pane, row.caption, true, CheckState::Unticked});
    }
    // Always hidden. The full pane's "Adjust abundance" (Check51) shares its
    // place with "Adjust PMT" / "Set MCP", the step the detector gain tune
    // reports (107, 108); it reports no abundance step (105, 106) in a full
    // autotune, so the place shows the PMT's, as in the other two panes.
    for (const char* name : {"Check6", "Check61", "Check58", "Check51"})
        at(name).visible = false;
    // Form_Load.
    if (instrument.tinyTof) {
        at("Check11").caption = "Oct1DC";
        at("Check5").caption = "Ramp OctDC1";
    }
    for (const char* name : {"Check54", "Check55", "Check53", "Check40"})
        at(name).visible = false;
    if (instrument.hideDetectorGainInFullPane)
        for (const char* name : {"Check25", "Check50", "Check52", "Check51"})
            at(name).visible = false;
    if (instrument.tube160) {
        at("Check52").caption = "Set MCP";
        at("Check55").caption = "Adjust MCP";
        at("Check59").caption = "Adjust MCP";
        for (const char* name :
             {"Check11", "Check13", "Check14", "Check17", "Check32", "Check34", "Check44"})
            at(name).visible = false;
    }
    // The standard tune of an R4807 runs no ion focus ramp: no box for it.
    if (instrument.r4807)
        at("Check33").visible = false;
    // The full pane lists the steps the full autotune reports. With
    // high-voltage slits and a mid slit the resolution stage is the
    // high-energy slicer tune, which reports none of the sub-steps under
    // "Optimize resolution" (their codes belong to the other road).
    if (instrument.hvSlits)
        for (const char* name : {"Check9", "Check17", "Check20", "Check21", "Check27", "Check22"})
            at(name).visible = false;
    // The full pane's instrument rows (shown each time the pane is).
    at("Check29").visible = instrument.tof && !instrument.tinyTof;
    at("Check5").visible = instrument.tof;
    for (const char* name : {"Check68", "Check69", "Check62", "Check63"})
        at(name).visible = !instrument.tof;
}

StatusWindowInstrument AutotuneStatusModel::readInstrument() {
    StatusWindowInstrument facts;
    ComPtr<_clsTOFGlobals> globals;
    ComPtr<_TuneGlobals> tune;
    ComPtr<_clsTunePrefsXML> prefs;
    vbCheck(createInstance(CLSID_clsTOFGlobals, globals));
    vbCheck(globals->Init());
    vbCheck(createInstance(CLSID_TuneGlobals, tune));
    vbCheck(createInstance(CLSID_clsTunePrefsXML, prefs));
    vbCheck(globals->ThisIsATOF(&facts.tof));
    vbCheck(globals->ThisIsATinyTOF(&facts.tinyTof));
    vbCheck(globals->ThisIsA160cmFlightTube(&facts.tube160));
    Bstr model;
    vbCheck(globals->GetInstrumentModelString(&model));
    facts.r4807 = model.str().compare(0, 5, "R4807") == 0;
    vbCheck(globals->ThisInstrumentHasHVSlitsAndMidSlit(&facts.hvSlits));
    ComPtr<IQvlMSSetpoints> setpoints;
    vbCheck(globals->get_ISetpoints(setpoints.put()));
    facts.massRangeTop = massRangeTopOrNone(required(tune));
    facts.hideDetectorGainInFullPane = setpoints &&
                                       setpointDouble(setpoints, tune, kTunePolarity) == 1.0 &&
                                       preferenceIsYes(prefs, "SDG_RunOnlyInPositiveAutotune");
    return facts;
}

StatusBox& AutotuneStatusModel::at(const std::string& name) {
    return boxes_[index_.at(name)];
}

const StatusBox& AutotuneStatusModel::box(const std::string& name) const {
    return boxes_[index_.at(name)];
}

bool AutotuneStatusModel::paneVisible(const std::string& pane) const {
    for (const auto& [name, visible] : panes_)
        if (name == pane)
            return visible;
    return false;
}

void AutotuneStatusModel::notify(std::vector<std::string> changed) {
    if (observer_)
        observer_(changed);
}

void AutotuneStatusModel::ShowAppropriateAutotuneStatusPane(bool bShowUI) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShowAppropriateAutotuneStatusPane");
    if (!bShowUI) {
        trace.TR_PRINT("not showing UI");
        return;
    }
    std::vector<std::string> changed;
    const char* shown = paneOfMode(mode_);
    for (auto& [name, visible] : panes_) {
        visible = shown && name == shown;
        changed.push_back(name);
    }
    if (shown)
        trace.TR_PRINT(paneTrace(shown));
    trace.TR_PRINT("Showing UI");
    shown_ = true;
    ended_ = false;
    changed.push_back("window");
    notify(changed);
    trace.TR_PRINT("Showed UI");
}

void AutotuneStatusModel::start(const std::string& name) {
    at(name).state = CheckState::Running;
    notify({name});
}

void AutotuneStatusModel::end(const std::string& name) {
    at(name).state = CheckState::Ticked;
    notify({name});
}

void AutotuneStatusModel::UpdateGUIWithStatusOfAlgorithm(int32_t newStatus, const std::string&) {
    TraceObj trace;
    trace.TR_ENTRY(4, "UpdateGUIWithStatusOfAlgorithm");
    if (newStatus <= 1 && !ended_) {
        // The tune's end: nothing is left to abort.
        ended_ = true;
        if (shown_)
            notify({"abort"});
    }
    switch (newStatus) {
    case 0:
        trace.TR_PRINT("Autotune_Done");
        return;
    case 1:
        trace.TR_PRINT("Autotune_Aborted");
        return;
    case -1:
        trace.TR_PRINT("Autotune_Unexpected_Error");
        return;
    case -2:
        trace.TR_PRINT("ERROR_InstrumentFaultDetected");
        return;
    case 2:
        end("Check1");
        return;
    case 139:
    case 145: {
        const std::string name = newStatus == 139 ? "Check60" : "Check7";
        at(name).state = CheckState::Grey;
        notify({name});
        return;
    }
    default:
        break;
    }
    if (newStatus == 5 || newStatus == 101)
        trace.TR_PRINT("Setting Start Detector Gain checkbox");
    if (newStatus == 6 || newStatus == 102)
        trace.TR_PRINT("Setting End Detector Gain checkbox");
    if (newStatus >= 103 && newStatus <= 108) {
        const char* name = detectorBox(mode_, newStatus);
        (newStatus % 2 == 1) ? start(name) : end(name);
        return;
    }
    for (const BoxRow& row : kBoxes) {
        if (row.start == newStatus) {
            start(row.name);
            return;
        }
        if (row.end == newStatus) {
            end(row.name);
            return;
        }
    }
    trace.TR_PRINT("Unrecognized error reported");
}

void AutotuneStatusModel::StartSpectrumFeed() {
    TraceObj trace;
    trace.TR_ENTRY(4, "StartSpectrumFeed");
    try {
        if (feed_) {
            const ComPtr<IUnknown> signalBuffer = service_();
            feed_->attach(signalBuffer.get(), massRangeTop_);
        }
        pause_(kFeedSettlingMs);
    } catch (const VbError& e) {
        trace.TR_PRINT("error[" + num(e.number()) + "] in StartSpectrumFeed(): " + e.description());
        throw VbError(e.number(), e.description(), e.source());
    }
    feeding_ = true;
    notify({"feed"});
}

void AutotuneStatusModel::EndSpectrumFeed() {
    TraceObj trace;
    trace.TR_ENTRY(4, "EndSpectrumFeed");
    if (!feeding_)
        return;
    trace.TR_PRINT("Disconnecting from SignalBufferService");
    if (feed_)
        feed_->detach();
    feeding_ = false;
    notify({"feed"});
}
