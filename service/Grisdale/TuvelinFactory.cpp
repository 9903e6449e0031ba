// The Factory tab's direct tools: the console command line with and without
// its answer, the fault masks behind their unlock boxes and warning, the
// high-voltage board's current-fault mask, register peek and poke, and the
// main window's "Recover Fault".
#include <algorithm>
#include <cctype>
#include <charconv>

#include "Tuvelin.h"
#include "panelRows.h"
#include "prompt.h"

namespace {

constexpr int32_t kResponseBufferSize = 10000;
constexpr const char* kMaskWarning =
    "WARNING! Invoking this command disables basic instrument protections and could allow you "
    "to damage the instrument!  It is recommended that you select CANCEL.  To proceed with "
    "caution, select OK.  If you continue, these protections can only be turned back on by "
    "restarting Keelboard!";
constexpr const char* kMaskFailed = "Error sending commands";
// The firmware masks every active fault whatever number follows its word.
constexpr const char* kAllMasked = " (all active faults masked)";
const char* const kUnlockBoxes[] = {"unlock_mask_ion_gauge", "unlock_mask_all_faults",
                                    "unlock_mask_current_faults"};

// Lines the mask buttons send; a wait of n seconds is written "wait n".
using MaskList = std::vector<std::string>;
const MaskList kMaskAll = {"maskAllFaults", "recoverFault", "wait 3", "recoverFault"};
const MaskList kMaskCurrent = {"maskAllFaults", "recoverFault", "wait 3", "recoverFault"};
const MaskList kMaskIonGauge = {"maskAllFaults(9)", "setFault(9,0)", "recoverFault", "wait 3",
                                "recoverFault"};
const MaskList kMaskAcq = {"clearCommFault(1)", "maskAllFaults(1)", "setFault(1,0)", "wait 1",
                           "recoverFault",      "wait 3",           "recoverFault"};

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A 32-bit number written in base 16 or 10, all of the text; nullopt otherwise.
std::optional<uint32_t> parseWord(const std::string& text, int base) {
    const std::string t = trimmed(text);
    if (t.empty())
        return std::nullopt;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value, base);
    if (error != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

} // namespace

void Tuvelin::buildFactoryTab() {
    form.add<Label>("telnet_label",
                    "This panel is reserved for factory use.  To unlock, please enter the "
                    "factory password in the \"Misc\" pulldown menu.");
    form.add<Frame>("factory_tab_frame", "Factory");
    form.add<Frame>("config_frame", "Configure Mirrodan for Instrument");
    form.add<CheckBox>("factory_mode_check", "Factory Mode");
    form.add<CheckBox>("extra_v_check", "Extra V");
    form.add<CheckBox>("zida_check", "ZIRI");
    form.add<CheckBox>("custom_v_check", "Custom V Scale");
    form.add<CommandButton>("save_config", "Change Config");
    form.add<TextBox>("telnet_string");
    form.add<CommandButton>("do_sendtelnetcommandwithreadbacks", "Send Telnet Command");
    form.add<TextBox>("Readbacks");
    form.add<Label>("poke_caption", "Address");
    form.add<Label>("value_caption", "Value");
    form.add<TextBox>("poke_address");
    form.add<TextBox>("poke_value");
    form.add<TextBox>("peek_address");
    form.add<Label>("peek_value");
    form.add<CheckBox>("hex_address", "HEX address");
    form.add<CheckBox>("hex_value", "HEX Value");
    form.add<CommandButton>("do_msepoke", "MSEPoke");
    form.add<CommandButton>("do_msepeek", "MSEPeek");
    form.add<CommandButton>("turn_off_acqboard_faults", "Mask Acq Faults");
    form.add<CommandButton>("mask_ion_gauge", "Mask Ion Gauge").setEnabled(false);
    form.add<CommandButton>("mask_all_faults", "Mask ALL Faults").setEnabled(false);
    form.add<CommandButton>("mask_current_faults", "Mask Current Faults").setEnabled(false);
    for (const char* box : kUnlockBoxes)
        form.add<CheckBox>(box);
    form.add<CommandButton>("btnDisableZanborFaults", "Mask Zanbor Faults");
    form.add<CommandButton>("btnInstrReport", "Instrument Report").setEnabled(false);
    form.add<Frame>("quad_cal_frame", "Calibrate ZIRI Quad");
    form.add<Label>("mz_theor_caption", "theoretical mz");
    form.add<Label>("mz_quad_caption", "quad mz");
    form.add<Label>("pw_quad_caption", "fwhm");
    const char* defaults[][2] = {{"322", "622"}, {"320", "620"}, {"3", "5"}};
    int g = 0;
    for (const char* group : {"mz_theor", "mz_quad", "pw_quad"}) {
        for (int i = 0; i <= 1; ++i)
            form.add<TextBox>(indexed(group, i), defaults[g][i]);
        ++g;
    }
    form.add<TextBox>("pw_target", "3");
    form.add<CommandButton>(indexed("calibrate_quad", 0), "Calibrate Axis");
    form.add<CommandButton>(indexed("calibrate_quad", 1), "Calibrate FWHM");
}

void Tuvelin::connectFactoryEvents() {
    auto click = [this](const std::string& button, std::function<void()> handler) {
        connections_.emplace_back(
            form.get<CommandButton>(button).Click.connect([this, handler] { guarded(handler); }));
    };
    auto enterKey = [this](const std::string& box, std::function<void()> handler) {
        connections_.emplace_back(
            form.get<TextBox>(box).KeyPress.connect([this, handler](int16_t& key) {
                form.get<Label>("display_status").setCaption("");
                if (key == kEnterKey)
                    guarded(handler);
            }));
    };
    enterKey("telnet_string", [this] { send_telnet_string(); });
    enterKey("peek_address", [this] { register_peek(); });
    enterKey("poke_value", [this] { register_poke(); });
    click("do_msepeek", [this] { register_peek(); });
    click("do_msepoke", [this] { register_poke(); });
    connections_.emplace_back(form.get<TextBox>("poke_address").Change.connect([this] {
        form.get<Label>("display_status").setCaption("");
        form.get<TextBox>("peek_address").setText(form.get<TextBox>("poke_address").text());
    }));
    click("do_sendtelnetcommandwithreadbacks", [this] {
        const std::string line = form.get<TextBox>("telnet_string").text();
        std::string buffer(kResponseBufferSize, '\0');
        int32_t length = 0;
        last_status = static_cast<int16_t>(library_.sendTelnetCommandWithResponse(
            line.c_str(), buffer.data(), &length, kResponseBufferSize));
        if (last_status == 1) {
            connected_flag = 1;
            setStatus("Telnet String Sent");
            buffer.resize(std::min(buffer.find('\0'), buffer.size()));
            form.get<TextBox>("Readbacks").setText(buffer);
        } else {
            connected_flag = 0;
            setStatus("Error!");
        }
        env_.pumpEvents();
    });
    for (int which = 0; which < 3; ++which) {
        const std::string box = kUnlockBoxes[which];
        const std::string button = which == 0   ? "mask_ion_gauge"
                                   : which == 1 ? "mask_all_faults"
                                                : "mask_current_faults";
        connections_.emplace_back(form.get<CheckBox>(box).Click.connect([this, box, button] {
            form.get<CommandButton>(button).setEnabled(form.get<CheckBox>(box).checked());
        }));
    }
    click("mask_all_faults", [this] {
        if (!command_warning(1))
            return;
        const int16_t held = lock_panels();
        maskList(kMaskAll, "All Faults Masked!", "");
        unlock_panels(held);
    });
    click("mask_current_faults", [this] {
        if (!command_warning(2))
            return;
        const int16_t held = lock_panels();
        maskList(kMaskCurrent, "Current Faults Masked!", "");
        unlock_panels(held);
    });
    click("mask_ion_gauge", [this] {
        if (!command_warning(0))
            return;
        const int16_t held = lock_panels();
        maskList(kMaskIonGauge, std::string("Ion Gauge Faults Masked!") + kAllMasked, "");
        unlock_panels(held);
    });
    click("turn_off_acqboard_faults", [this] {
        if (!command_warning(-1))
            return;
        maskList(kMaskAcq, std::string("Acq Faults Masked") + kAllMasked, "Masking Acq Faults");
    });
    click("btnDisableZanborFaults", [this] {
        CommandButton& button = form.get<CommandButton>("btnDisableZanborFaults");
        if (button.caption() == "Mask Zanbor Faults") {
            button.setCaption("Unmask Zanbor Faults");
            library_.disableZanborCurrentFaults(1);
        } else {
            library_.disableZanborCurrentFaults(0);
            button.setCaption("Mask Zanbor Faults");
        }
    });
    click("recover_fault", [this] {
        const int16_t held = lock_panels();
        library_.recoverFault(1);
        wait_seconds(3);
        library_.recoverFault(1);
        doreceive();
        unlock_panels(held);
    });
}

void Tuvelin::send_telnet_string() {
    const std::string line = form.get<TextBox>("telnet_string").text();
    last_status = static_cast<int16_t>(library_.sendTelnetCommand(line.c_str()));
    if (last_status == 1) {
        connected_flag = 1;
        setStatus("Telnet String Sent");
    } else {
        connected_flag = 0;
        setStatus("Error!");
    }
    env_.pumpEvents();
}

void Tuvelin::send_telnet_line(const std::string& line) {
    form.get<TextBox>("telnet_string").setText(line);
    send_telnet_string();
}

int Tuvelin::command_warning(int which) {
    const PromptAnswer answer = showPrompt(kMaskWarning, "Masking Faults Warning!",
                                           PromptButtons::OkCancel, PromptIcon::Error, 1);
    if (answer == PromptAnswer::Ok)
        return 1;
    if (which >= 0 && which < 3)
        form.get<CheckBox>(kUnlockBoxes[which]).setChecked(false);
    return 0;
}

void Tuvelin::maskList(const std::vector<std::string>& lines, const std::string& success,
                       const std::string& notice) {
    if (!notice.empty())
        setStatus(notice);
    bool allSent = true;
    for (const std::string& line : lines) {
        if (line.rfind("wait ", 0) == 0) {
            wait_seconds(std::stod(line.substr(5)));
            continue;
        }
        send_telnet_line(line);
        allSent = allSent && connected_flag == 1;
    }
    // Every line counts: a mask that failed half way did not mask.
    setStatus(allSent ? success : kMaskFailed);
}

std::optional<uint32_t> Tuvelin::registerField(const std::string& box, const std::string& check) {
    std::string text = form.get<TextBox>(box).text();
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (const size_t at = lower.find("0x"); at != std::string::npos) {
        form.get<CheckBox>(check).setChecked(true);
        text = text.substr(at + 2);
    }
    return parseWord(text, form.get<CheckBox>(check).checked() ? 16 : 10);
}

void Tuvelin::register_peek() {
    const auto address = registerField("peek_address", "hex_address");
    if (!address) {
        setStatus("Error!");
        return;
    }
    uint32_t value = 0;
    last_status = static_cast<int16_t>(library_.msePeek(*address, &value));
    if (last_status != 1) {
        setStatus("Error!");
        return;
    }
    form.get<Label>("peek_value")
        .setCaption(form.get<CheckBox>("hex_value").checked() ? hexText(value)
                                                              : std::to_string(value));
    setStatus("MSEPeek Read");
}

void Tuvelin::register_poke() {
    const auto address = registerField("poke_address", "hex_address");
    const auto value = registerField("poke_value", "hex_value");
    if (!address || !value) {
        setStatus("Error!");
        return;
    }
    last_status = static_cast<int16_t>(library_.msePoke(*address, *value));
    if (last_status != 1) {
        setStatus("Error!");
        return;
    }
    setStatus("MSEPoke Sent");
    register_peek();
}
