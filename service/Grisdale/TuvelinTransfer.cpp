// The parameter block: the pull that spreads it over the window, the pushes
// that fill it from the window, the waits that keep it fresh and the lock of
// the window around long operations.
#include <cmath>

#include "Tuvelin.h"
#include "numberText.h"
#include "panelLayout.h"
#include "panelRows.h"
#include "tuvelinColours.h"

namespace {

// The waits pull at most this often (seconds) and pause this long a pass.
constexpr double kPullInterval = 0.1;
constexpr double kWaitPass = 0.01;

const char* msStateText(int state) {
    switch (state) {
    case 1:
        return "Not Ready";
    case 2:
        return "Instrument Responding";
    case 3:
        return "Armed";
    default:
        return "Running";
    }
}

} // namespace

void Tuvelin::pull_block() {
    parm_block.fill(0.0f);
    last_status = static_cast<int16_t>(library_.pullParms(kBlockElements, parm_block.data()));
    lastPull_ = env_.now();
}

void Tuvelin::doreceive() {
    pull_block();
    if (parm_block[kTypeElement] != last_type_value) {
        last_type_value = parm_block[kTypeElement];
        instrument_type = static_cast<int16_t>(std::trunc(last_type_value));
        MSInstrumentType();
    }
    if (last_status != 1) {
        connected_flag = 0;
        setMsStatus("Not Connected");
        form.get<Frame>("connected").setBackColor(kRed);
        env_.pumpEvents();
        return;
    }
    connected_flag = 1;
    for (int row = 0; row < kPanelRows; ++row) {
        const float v = parm_block[table.boxMap[row]];
        form.get<Label>(indexed("current_values", row))
            .setCaption(row == kDryingGasRow ? formatNumber(v, "0.0")
                                             : plainNumber(convertMachineToUser(table, row, v)));
    }
    if (option_holdoff == 0) {
        for (auto [group, element] : {std::pair{"cds", kCdsIndex},
                                      {"stream", kStreamIndex},
                                      {"CCvalve", kCellGasIndex},
                                      {"BinWidth", kBinWidthIndex}}) {
            OptionGroup& options = form.getOptionGroup(group);
            const float v = parm_block[element];
            for (int i = 0; i < options.count(); ++i) {
                if (v == static_cast<float>(i) && options.selectedIndex() != i) {
                    option_holdoff = kHoldoffSeconds;
                    options.select(i);
                }
            }
        }
    }
    auto vac = [this](int i) -> Label& { return form.get<Label>(indexed("vac_values", i)); };
    auto reading = [this](int i) { return parm_block[kFirstVacuumElement + i - 1]; };
    if (layout_type == 4 || layout_type == 8) {
        vac(1).setCaption(formatNumber(reading(1), "0.0;;0"));
        vac(2).setCaption(formatNumber(reading(2), "0;;0"));
        vac(5).setCaption(formatNumber(reading(5), "0.00E+00;;0"));
        vac(6).setCaption(formatNumber(reading(6) < 4e-8f ? 0.0f : reading(6), "0.00E+00;;0"));
        vac(8).setCaption("N/A");
    } else {
        for (int i = 1; i <= 8; ++i) {
            float v = reading(i);
            if (v == 0 || i <= 4) {
                vac(i).setCaption(formatNumber(v, "0.00;;0"));
                continue;
            }
            if ((i == 5 || i == 6) && (layout_type == 5 || layout_type == 6))
                v *= 0.76f;
            if (i == 6 && layout_type != 5 && layout_type != 6 && v < 5e-9f)
                v = 0;
            if (i == 8 && v < 4e-8f)
                v = 0;
            vac(i).setCaption(formatNumber(v, "0.00E+00;;0"));
        }
    }
    for (int i : {1, 3})
        vac(i).setForeColor(leadingNumber(vac(i).caption()) >= 90 ? kBlack : kRed);
    for (int i : {2, 4})
        vac(i).setForeColor(leadingNumber(vac(i).caption()) >= 20 ? kBlack : kRed);
    for (int i = 0; i <= 1; ++i)
        form.get<Label>(indexed("chamber_values", i))
            .setCaption(plainNumber(parm_block[kFirstChamberElement + i]));
    ms_state = static_cast<int16_t>(std::nearbyint(parm_block[kMsStateElement]));
    setMsStatus(msStateText(ms_state));
    form.get<Frame>("connected").setBackColor(kGreen);
}

void Tuvelin::send_them(int mode) {
    Timer1->setEnabled(false);
    try {
        pushBlock(mode);
    } catch (const SarnwickMissing&) {
        throw;
    } catch (const std::exception&) {
        // A run-time error ends the push before anything is sent.
    }
    if (connectionMenu.find("background_receive")->checked())
        Timer1->setEnabled(true);
}

void Tuvelin::pushBlock(int mode) {
    form.get<TextBox>(indexed("input_value", kExtraRow))
        .setText(form.get<CheckBox>("q1_ms_mode").checked() ? "1" : "0");
    // The number in a box; a text that is no number is a run-time error.
    auto boxNumber = [this](int row) {
        const auto v = readNumber(form.get<TextBox>(indexed("input_value", row)).text());
        if (!v)
            throw std::invalid_argument("not a number");
        return static_cast<float>(*v);
    };
    auto fillConverted = [&](int first, int last) {
        for (int row = first; row <= last; ++row) {
            parm_block[row] = convertUserToMachine(table, row, boxNumber(row));
            table.changed[row] = 0;
        }
    };
    if (mode == 1) {
        fillConverted(0, kPanelRows - 1);
        if (instrument_type == kQtofType) {
            if (form.get<TextBox>(indexed("input_value", kDryingGasRow)).foreColor() == kRed)
                parm_block[kDryingGasRow] = 13;
            if (form.get<TextBox>(indexed("input_value", kGasTempRow)).foreColor() == kRed)
                parm_block[kGasTempRow] = 125;
        }
    } else if (mode == 0) {
        for (int row = 1; row <= 3; ++row)
            parm_block[row] = boxNumber(row);
        parm_block[0] = 0;
        for (int e = 4; e <= 56; ++e)
            parm_block[e] = 0;
        for (int e = 63; e <= 67; ++e)
            parm_block[e] = 0;
    } else {
        fillConverted(0, 27);
        for (int e = 28; e <= 56; ++e)
            parm_block[e] = 0;
    }
    const int cds = form.getOptionGroup("cds").selectedIndex();
    parm_block[kCdsIndex] = cds == 0 ? 0.0f : cds == 1 ? 1.0f : 2.0f;
    parm_block[kStreamIndex] = form.getOptionGroup("stream").selectedIndex() == 0 ? 0.0f : 1.0f;
    parm_block[kCellGasIndex] = static_cast<float>(form.getOptionGroup("CCvalve").selectedIndex());
    parm_block[kBinWidthIndex] =
        static_cast<float>(form.getOptionGroup("BinWidth").selectedIndex());
    for (int i = 1; i <= 8; ++i)
        parm_block[kFirstVacuumElement + i - 1] =
            static_cast<float>(leadingNumber(form.get<Label>(indexed("vac_values", i)).caption()));
    for (int i = 0; i <= 1; ++i)
        parm_block[kFirstChamberElement + i] = static_cast<float>(
            leadingNumber(form.get<Label>(indexed("chamber_values", i)).caption()));
    parm_block[kMsStateElement] = ms_state;
    last_status = static_cast<int16_t>(library_.pushParms(kBlockElements, parm_block.data()));
    const bool sent = last_status == 1;
    setMsStatus(sent ? "Params Sent" : "Not Connected");
    form.get<CommandButton>("ms_on_off").setEnabled(sent);
    form.get<CommandButton>("tof_on_off").setEnabled(sent);
    form.get<Frame>("Updated").setBackColor(sent ? kGreen : kRed);
    form.get<Frame>("mson").setBackColor(sent ? kGreen : kRed);
}

void Tuvelin::send_value(int row, float value) {
    if (option_holdoff != 0)
        return;
    send_value_direct(row, value);
}

void Tuvelin::send_value_direct(int row, float value) {
    if (row < 0 || row > kBlockElements)
        return;
    parm_block[row] = convertUserToMachine(table, row, value);
    if (row <= kNumSetpoints)
        table.changed[row] = 0;
    last_status = static_cast<int16_t>(library_.pushParms(kBlockElements, parm_block.data()));
    updateChangedFrame();
}

void Tuvelin::updateChangedFrame() {
    bool pending = false;
    for (int row = 0; row < kNumSetpoints; ++row)
        pending = pending || table.changed[row] == 1;
    form.get<Frame>("Updated").setBackColor(pending ? kRed : kGreen);
}

void Tuvelin::wait_seconds(double seconds) {
    const double start = env_.now();
    const double end = start + seconds * env_.timeScale;
    for (;;) {
        const double now = env_.now();
        if (wait_abort == -1 || now > end)
            break;
        env_.pumpEvents();
        env_.pumpEvents();
        if (now - lastPull_ >= kPullInterval)
            pull_block();
        env_.pumpEvents();
        env_.pumpEvents();
        env_.sleep(kWaitPass);
    }
    wait_abort = 0;
}

namespace {

// The frames a long operation disables: the tabs' own frames and the
// Parameters tab's frames (the tab strip stays usable, so that the Instrument
// On/Off tab's Abort buttons can be reached).
std::vector<std::string> lockedFrames() {
    std::vector<std::string> frames = {"readbacks_frame", "diagnostics_frame", "zanbor_frame",
                                       "onoff_frame",     "factory_tab_frame", "MbdRead_frame"};
    for (const FrameHome& f : panelFrames())
        frames.emplace_back(f.name);
    return frames;
}

} // namespace

int16_t Tuvelin::lock_panels() {
    int16_t flag = 0;
    if (Timer1->enabled()) {
        flag = 1;
        Timer1->setEnabled(false);
        wait_seconds(0.5);
    }
    for (const std::string& frame : lockedFrames())
        form.get<Frame>(frame).setEnabled(false);
    env_.pumpEvents();
    return flag;
}

void Tuvelin::unlock_panels(int16_t flag) {
    if (flag == 1)
        Timer1->setEnabled(true);
    for (const std::string& frame : lockedFrames())
        form.get<Frame>(frame).setEnabled(true);
    // Frames that their own state keeps closed stay closed.
    form.get<Frame>("factory_tab_frame").setEnabled(factory_mode != 0);
    form.get<Frame>("MbdRead_frame").setEnabled(factory_mode != 0);
    form.get<Frame>("diagnostics_frame").setEnabled(connected_flag == 1);
    env_.pumpEvents();
}
