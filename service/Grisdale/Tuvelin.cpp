// The main window: its controls, start-up and shut-down, the configuration
// file, the connection and the status line's colour (see Tuvelin.h).
#include "Tuvelin.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "debugOutput.h"
#include "prompt.h"
#include "tuvelinColours.h"
#include "uiServices.h"

namespace {

std::string lowerTrimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    std::string s = text.substr(first, last - first + 1);
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string unquoted(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
        return line.substr(1, line.size() - 2);
    return line;
}

// A configuration flag: -1 set, 0 clear; any other text leaves the flag.
void readFlag(const std::string& line, int16_t* flag) {
    const std::string s = unquoted(line);
    if (s == "-1" || s == "1" || s == "#TRUE#")
        *flag = -1;
    else if (s == "0" || s == "#FALSE#")
        *flag = 0;
}

const Placement kNoPlacement{};

} // namespace

Tuvelin::Tuvelin(ISarnwick& library, Environment environment)
    : library_(library), env_(std::move(environment)) {
    if (!env_.now)
        env_.now = [] {
            return std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    if (!env_.sleep)
        env_.sleep = [](double) {};
    if (!env_.pumpEvents)
        env_.pumpEvents = [] {};
    if (!env_.wallClock)
        env_.wallClock = [] { return std::time(nullptr); };
    if (!(env_.timeScale > 0))
        env_.timeScale = 1.0;
    Timer1 = createTimer();
    Timer2 = createTimer();
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
    buildControls();
    buildMenus();
    connectEvents();
}

Tuvelin::~Tuvelin() = default;

const Placement& Tuvelin::placement(const std::string& name) const {
    const auto it = placements_.find(name);
    return it == placements_.end() ? kNoPlacement : it->second;
}

void Tuvelin::place(const std::string& name, const Placement& where) {
    Placement& p = placements_[name];
    if (p.left == where.left && p.top == where.top && p.width == where.width &&
        p.height == where.height)
        return;
    p = where;
    PlacementChanged(name);
}

void Tuvelin::guarded(const std::function<void()>& handler) {
    if (stopped())
        return;
    try {
        handler();
    } catch (const SarnwickMissing& missing) {
        stopReason_ = missing.what();
        Timer1->setEnabled(false);
        Timer2->setEnabled(false);
        showPrompt(stopReason_, window_title(), PromptButtons::Ok, PromptIcon::Error);
        StopRequested(stopReason_);
    } catch (const std::exception& error) {
        // A handler's run-time error ends that handler, never the program.
        setStatus("Error!");
        OutputDebugString(std::string("Grisdale: ") + error.what() + "\n");
    }
}

// ---------------------------------------------------------------- controls

void Tuvelin::buildControls() {
    TabStrip& tabs = form.add<TabStrip>("SSTab1");
    for (const char* t : {"Parameters", "Diagnostics", "KB Readbacks", "HV Readbacks",
                          "Instrument On/Off", "Factory Tab", "Monitors", "EMod"})
        tabs.addTab(t);
    form.add<Label>("ms_status_caption", "MS Status");
    form.add<Label>("display_ms_status", "Not Connected");
    form.add<Label>("event_status_caption", "Event Status");
    form.add<Label>("display_status", "Not Connected");
    form.add<Frame>("connected", "Connection").setBackColor(kRed);
    form.add<CommandButton>("recover_fault", "Recover Fault").setEnabled(false);
    form.add<Frame>("mson", "MS ON");
    form.add<CommandButton>("ms_on_off", "MS OFF").setEnabled(false);
    form.add<Label>(indexed("display_date_time", 0));
    form.add<Label>("display_file");
    buildParametersTab();
    buildOtherTabs();
    buildFactoryTab();
}

void Tuvelin::buildOtherTabs() {
    form.add<Frame>("diagnostics_frame", "Slicer Current and Baseline Tests").setEnabled(false);
    buildDiagnosticsTab();
    form.add<Frame>("onoff_frame", "Instrument On/Off");
    buildTurnOnTab();
    buildReadbackTabs();
    form.add<Frame>("monitors_frame", "Monitors");
    buildMonitorsTab();
}

Tuvelin::MenuKeys Tuvelin::menuKeys(const std::string& item) {
    struct Entry {
        const char* item;
        MenuKeys keys;
    };
    static constexpr Entry kKeys[] = {
        {"file_save", {"Ctrl+S", false}},
        {"file_open", {"Ctrl+O", false}},
        {"print", {"Ctrl+P", false}},
        {"do_connect", {"Ctrl+C", false}},
        {"disconnect", {"Ctrl+D", false}},
        {"background_receive", {"Ctrl+B", true}},
        {"auto_send_energy_offsets", {"", true}},
        {"send_all_values", {"", true}},
        {"auto_send_ms_selection", {"", true}},
        {"unlock_factory_tab", {"", true}},
    };
    for (const Entry& e : kKeys)
        if (item == e.item)
            return e.keys;
    return {};
}

void Tuvelin::buildMenus() {
    fileMenu.add("file_save", "File &Save");
    fileMenu.add("file_open", "File &Open");
    fileMenu.add("print", "&Print");
    connectionMenu.add("do_connect", "&Connect");
    connectionMenu.add("disconnect", "&DisConnect");
    connectionMenu.add("background_receive", "&Background Receive ON").setChecked(true);
    graphicsMenu.add("enable_graphics", "Enable Graphics");
    miscMenu.add("auto_send_energy_offsets", "Auto Send Energy Offsets").setChecked(true);
    miscMenu.add("send_all_values", "Send ALL values with ENTER").setChecked(true);
    miscMenu.add("auto_send_ms_selection", "Auto Send MS Selection").setChecked(true);
    miscMenu.add("unlock_factory_tab", "Unlock Factory Tab");
    miscMenu.add("enable_rd_experiments", "Enable R&&D Experiments");
    aboutMenu.add("about", "About");
}

void Tuvelin::connectEvents() {
    auto on = [this](Signal<>& signal, std::function<void()> handler) {
        connections_.emplace_back(signal.connect([this, handler] { guarded(handler); }));
    };
    on(connectionMenu.find("do_connect")->Click, [this] { do_connect(); });
    on(connectionMenu.find("disconnect")->Click, [this] { disconnect(); });
    on(connectionMenu.find("background_receive")->Click, [this] {
        MenuItem& item = *connectionMenu.find("background_receive");
        item.setChecked(!item.checked());
        Timer1->setEnabled(item.checked() && connected_flag == 1);
    });
    on(miscMenu.find("send_all_values")->Click, [this] {
        MenuItem& item = *miscMenu.find("send_all_values");
        MenuItem& ms = *miscMenu.find("auto_send_ms_selection");
        item.setChecked(!item.checked());
        if (!item.checked())
            ms.setChecked(false);
        ms.setEnabled(item.checked());
    });
    on(form.get<CommandButton>("save_config").Click, [this] { save_config(); });
    on(Timer1->Tick, [this] {
        env_.pumpEvents();
        doreceive();
    });
    on(Timer2->Tick, [this] { monitor_tick(); });
    connections_.emplace_back(
        form.get<Label>("display_ms_status").PropertyChanged.connect([this](ControlProperty p) {
            if (p == ControlProperty::Caption)
                msStatusChanged();
        }));
    connectPanelEvents();
    connectFactoryEvents();
    connectTurnOnEvents();
    connectSwitchEvents();
    connectReadbackEvents();
    connectFileEvents();
    connectMonitorEvents();
    connectConditioningEvents();
}

void Tuvelin::onClick(Signal<>& signal, std::function<void()> handler) {
    connections_.emplace_back(signal.connect([this, handler] { guarded(handler); }));
}

// ---------------------------------------------------------------- start and end

void Tuvelin::load() {
    guarded([this] {
        heightTwips = 14300;
        controller_address = env_.defaultAddress;
        factory_mode = extra_v = zida_config = custom_v_scale = 0;
        readConfig();
        form.get<CheckBox>("zida_check").setChecked(zida_config != 0);
        form.get<CheckBox>("extra_v_check").setChecked(extra_v != 0);
        form.get<CheckBox>("custom_v_check").setChecked(custom_v_scale != 0);
        form.get<TabStrip>("SSTab1").selectTab(factory_mode ? 1 : 5);
        ScrollBar& scroll = form.get<ScrollBar>("HScroll1");
        scroll.setRange(-32768, 32767);
        energy_offsets = {0, 0};
        panel_updating = false;
        previous_row = 0;
        init_ranges();
        scroll_scale = 50;
        connected_flag = 0;
        Timer1->setInterval(kReceiveIntervalMs);
        Timer1->setEnabled(false);
        Timer2->setInterval(kMonitorIntervalMs);
        Timer2->setEnabled(true);
        connectionMenu.find("background_receive")->setEnabled(true);
        wait_abort = 0;
        version_text = kVersionText;
        last_type_value = -1;
        layout_type = 0;
        instrument_type = 0;
        last_bin_width = -1;
        if (lowerTrimmed(env_.commandLine) == "/restricted") {
            TabStrip& tabs = form.get<TabStrip>("SSTab1");
            tabs.selectTab(5);
            for (int t = 1; t <= tabs.tabCount(); ++t)
                if (t != 5)
                    tabs.setTabVisible(t, false);
            for (Menu* m : {&fileMenu, &graphicsMenu, &miscMenu})
                for (int i = 0; i < m->count(); ++i)
                    m->item(i).setVisible(false);
            connectionMenu.find("background_receive")->setVisible(false);
            form.get<Frame>("mson").setVisible(false);
            form.get<CommandButton>("ms_on_off").setVisible(false);
            form.get<Label>("mid_mirror_note").setVisible(false);
        }
        option_holdoff = 0;
        caption = window_title();
        CaptionChanged();
    });
}

void Tuvelin::unload() {
    guarded([this] {
        if (tenKvRunning_) {
            // A 10 kV run that the closing window cuts short leaves no fault masked.
            tenKvRunning_ = false;
            library_.disableZanborCurrentFaults(0);
            condition_abort = 1;
            wait_abort = -1;
        }
        library_.closeInstrument("0");
        wait_seconds(1);
    });
    Timer1->setEnabled(false);
    Timer2->setEnabled(false);
}

bool Tuvelin::readConfig() {
    std::ifstream in(env_.configPath);
    if (!in)
        return false;
    std::string line;
    if (std::getline(in, line) && !unquoted(line).empty())
        controller_address = unquoted(line);
    for (int16_t* flag : {&factory_mode, &extra_v, &zida_config, &custom_v_scale}) {
        if (!std::getline(in, line))
            break;
        readFlag(line, flag);
    }
    return true;
}

bool Tuvelin::writeConfig() const {
    std::ofstream out(env_.configPath, std::ios::trunc);
    if (!out)
        return false;
    out << '"' << controller_address << "\"\r\n";
    for (int16_t flag : {factory_mode, extra_v, zida_config, custom_v_scale})
        out << (flag ? "-1" : "0") << "\r\n";
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------- connection

void Tuvelin::connectedState(bool connected) {
    connected_flag = connected ? 1 : 0;
    form.get<CommandButton>("do_send").setEnabled(connected);
    form.get<CommandButton>("recover_fault").setEnabled(connected);
    form.get<Frame>("connected").setBackColor(connected ? kGreen : kRed);
    connectionMenu.find("background_receive")->setEnabled(connected);
    form.get<Frame>("diagnostics_frame").setEnabled(connected);
    setAllStatus(connected ? "Connected" : "Not Connected");
}

void Tuvelin::do_connect() {
    const auto answer =
        showInput("Enter MS Core IP Address:", "IP Address", controller_address, false);
    // An address is one line of text without quotes: it goes into the
    // configuration file's first line, which must not end early.
    const bool usable =
        answer && !answer->empty() && answer->find_first_of("\"\r\n") == std::string::npos;
    if (!usable) {
        connectedState(false);
        Timer1->setEnabled(false);
        return;
    }
    controller_address = *answer;
    last_status = static_cast<int16_t>(library_.openInstrument(controller_address.c_str()));
    if (last_status != 0) {
        connectedState(true);
        writeConfig(); // errors ignored
        if (connectionMenu.find("background_receive")->checked())
            Timer1->setEnabled(true);
    } else {
        connectedState(false);
        Timer1->setEnabled(false);
    }
}

void Tuvelin::disconnect() {
    last_status = static_cast<int16_t>(library_.closeInstrument("0"));
    connected_flag = 0;
}

void Tuvelin::save_config() {
    factory_mode = form.get<CheckBox>("factory_mode_check").checked() ? -1 : 0;
    zida_config = form.get<CheckBox>("zida_check").checked() ? -1 : 0;
    extra_v = form.get<CheckBox>("extra_v_check").checked() ? -1 : 0;
    custom_v_scale = form.get<CheckBox>("custom_v_check").checked() ? -1 : 0;
    const bool written = writeConfig();
    init_ranges();
    // A file that could not be written is said, not passed over.
    setStatus(written ? "New Config Saved" : "Config NOT Saved: " + env_.configPath);
}

// ---------------------------------------------------------------- status

void Tuvelin::setStatus(const std::string& text) {
    form.get<Label>("display_status").setCaption(text);
}

void Tuvelin::setMsStatus(const std::string& text) {
    form.get<Label>("display_ms_status").setCaption(text);
}

void Tuvelin::setAllStatus(const std::string& text) {
    setMsStatus(text);
    setStatus(text);
    form.get<Label>("display_hvcondition_status").setCaption(text);
}

void Tuvelin::msStatusChanged() {
    Label& status = form.get<Label>("display_ms_status");
    status.setForeColor(kBlack);
    const std::string text = lowerTrimmed(status.caption());
    if (text == "not connected" || text == "not ready")
        status.setBackColor(kRed);
    else if (text == "instrument responding")
        status.setBackColor(kGreen);
    else
        status.setBackColor(kColorButtonFace);
}
