// Tuvelin: the service program's main window as a model without widgets (the
// form runtime's controls, menus and timers), which the Qt view in view/ shows.
// It owns the start-up and configuration file, the connection through the
// diagnostics library, the parameter block with its pull and pushes, the
// setpoint panel with its table and instrument-type layout, the Factory
// tab's console commands, fault masks and register access, the Instrument
// On/Off tab's operations (pump-down, vent, calibrant flush, turn-on), the
// password locks and direct switches, the readback tabs (text read-outs,
// main-board and high-voltage board readbacks), tune files, the instrument
// report, printing and About. Everything runs
// on the user-interface thread: long operations run inside their handlers
// and pump the event loop (Environment::pumpEvents) while they wait, so that
// both timers and the Abort buttons stay live inside them.
#pragma once

#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form.h"
#include "menu.h"
#include "monitorChart.h"
#include "sarnwickBinding.h"
#include "setpointTable.h"
#include "timer.h"

inline constexpr const char* kDefaultControllerAddress = "192.168.10.2";
inline constexpr const char* kConfigFileName = "Mirrodan_config.txt";
inline constexpr const char* kVersionText = "ver 7.22";
inline constexpr int kReceiveIntervalMs = 513;
inline constexpr int kMonitorIntervalMs = 1000;

// A control's place in twips (the layout the instrument type arranges).
struct Placement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

class Tuvelin {
  public:
    // What the window reaches outside itself.
    struct Environment {
        std::string configPath = kConfigFileName;
        std::string defaultAddress = kDefaultControllerAddress;
        std::string commandLine;
        double timeScale = 1.0; // multiplies every wait and countdown
        // Seconds on the monotonic clock, and a pause of the waits' loop.
        std::function<double()> now;
        std::function<void(double seconds)> sleep;
        // Runs what the event loop holds (timers, clicks); nothing headless.
        std::function<void()> pumpEvents;
        // The wall clock of the time stamps (seconds since 1970, local time shown).
        std::function<std::time_t()> wallClock;
        // Where the tune file dialogs start and where reports are written.
        std::string tuneFolder;
        std::string reportFolder = "reports";
        // Where the monitor charts are exported (Data0.csv, Data1.csv).
        std::string vacuumDataFolder = "VacuumData";
        // The salted crypt(3) hashes of the factory and R&D passwords.
        std::string factoryPasswordHash;
        std::string rndPasswordHash;
        // Shows a written report with the system's viewer; false when it could not.
        std::function<bool(const std::string& path)> openDocument;
        // Prints the window's image through the print dialog; false for a
        // cancelled dialog or a failed print (the view supplies it).
        std::function<bool()> printWindow;
    };

    Tuvelin(ISarnwick& library, Environment environment);
    ~Tuvelin();
    Tuvelin(const Tuvelin&) = delete;
    Tuvelin& operator=(const Tuvelin&) = delete;

    // Load and Unload of the window.
    void load();
    void unload();

    Form form{"Tuvelin"};
    Menu fileMenu{"File", "File"};
    Menu connectionMenu{"Connection", "Connection"};
    Menu graphicsMenu{"EnableGraphics", "Enable Graphics"};
    Menu miscMenu{"Misc", "Misc"};
    Menu aboutMenu{"About", "About"};
    // What a menu item has besides its caption: its shortcut ("Ctrl+S",
    // empty for none) and whether it is a switch that shows a check mark.
    struct MenuKeys {
        const char* shortcut = "";
        bool toggle = false;
    };
    static MenuKeys menuKeys(const std::string& item);
    std::unique_ptr<ITimer> Timer1;       // receive timer, 513 ms
    std::unique_ptr<ITimer> Timer2;       // monitor timer, one second
    std::array<MonitorChart, 2> MSChart1; // the Monitors tab's upper and lower chart

    // The window's caption and height (twips); the view follows them.
    std::string caption;
    int heightTwips = 0;
    Signal<> CaptionChanged;
    // Places of frames and rows ("row(8)" moves a row's three controls).
    const Placement& placement(const std::string& name) const;
    void place(const std::string& name, const Placement& where);
    Signal<const std::string&> PlacementChanged;
    // The program must end (a missing library); the text says why.
    Signal<const std::string&> StopRequested;
    bool stopped() const { return !stopReason_.empty(); }
    const std::string& stopReason() const { return stopReason_; }

    // ---- state the window's panels and tabs share
    SetpointTable table;
    std::array<float, kBlockElements + 1> parm_block{};
    int16_t connected_flag = 0;
    int16_t last_status = 0;
    int16_t option_holdoff = 0;
    int16_t ms_state = 0;
    int16_t instrument_type = 0;
    int16_t layout_type = 0;
    int16_t zida_layout = 0;
    int16_t wait_abort = 0;
    int16_t condition_abort = 0;
    int16_t flush_abort = 0;
    std::string hv_conditioning_log;
    // The high-voltage conditioning sequence (set by its own part of the
    // window): takes with_cds_flush and answers 1 when every phase ran to its
    // end. Without one a turn-on that asks for a conditioning ends aborted.
    std::function<int16_t(int16_t& with_cds_flush)> do_condition_hv;
    float last_type_value = -1;
    int16_t last_bin_width = -1;
    int16_t current_row = 0;
    int16_t previous_row = 0;
    double row_min = 0;
    double row_max = 0;
    float scroll_scale = 50;
    bool panel_updating = false;
    std::array<double, 2> energy_offsets{};
    std::string controller_address = kDefaultControllerAddress;
    int16_t factory_mode = 0;
    int16_t extra_v = 0;
    int16_t zida_config = 0;
    int16_t custom_v_scale = 0;
    std::string version_text;
    static std::string window_title() { return "Quorvel TOF/ZIRI Control and Diagnostics"; }

    // ---- main window and connection
    void do_connect();
    void disconnect();
    void save_config();
    bool readConfig();
    bool writeConfig() const;
    // ---- setpoint table and panel
    void init_ranges();
    void select_row(int row);
    void set_scroll_from_box(int row);
    void set_panel_layout(int16_t qtofFlag);
    void move_row(int row, int top);
    void MSInstrumentType();
    // ---- parameter block
    void doreceive();
    void send_them(int mode);
    void send_value(int row, float value);
    void send_value_direct(int row, float value);
    void pull_block();
    void wait_seconds(double seconds);
    // 1 when it stopped the receive timer; unlock_panels takes that flag.
    int16_t lock_panels();
    void unlock_panels(int16_t flag);
    // ---- turn-on, pump-down, vent and calibrant flush
    void disable_turn_on_frames(int16_t keep);
    void enable_turn_on_frames();
    void phase_countdown(float hours);
    void flush_cds(int16_t keep);
    void pumpdown();
    void vent();
    void cal_leak();
    void do_turn_on();
    double get_tof_vacuum();
    void build_error_string();
    // ---- monitors and graphs
    void monitor_select();
    void monitor_tick();
    void save_graph_data(int index);
    double do_graph_slicer(int16_t readings);
    // Puts a text into the monitor selector without running its selection.
    void setMonitorText(const std::string& text);
    std::string monitorText() const;
    // ---- high-voltage conditioning, 10 kV conditioning
    void condition_length_clicked(int index);
    void condition_hv();
    int16_t condition_hv_run(int16_t& with_cds_flush);
    void do_graph_hv_cond(double hours);
    void init_graph_hv_cond();
    void condition10kv();
    int16_t do_condition_10kv();
    // ---- slicer current and baseline tests
    void slicer_current();
    void baseline_calcs();
    // ---- service locks and direct switches
    void factory_lock();
    void rnd_lock();
    void ms_switch();
    void tof_switch();
    void option_clicked(const std::string& group, int index);
    void energy_offset_entered(int which);
    void calibrate_quad(int which);
    static int make_folder(const std::string& path);
    // True when the entry, upper-cased, is the password of the hash.
    static bool passwordMatches(const std::string& entry, const std::string& hash);
    // ---- readback texts, main-board and high-voltage board readbacks
    void do_read(int16_t kind);
    void read_clicked(int16_t kind);
    void mainboard_readbacks();
    std::string find_key_text(const std::string& key, const std::string& delimiter,
                              const std::string& box);
    static std::string calc_readback_value(const std::string& text, double gain, double offset);
    void read_zanbor();
    void zanbor_range_check(int index);
    // ---- tune files, report, print and About
    void file_open();
    void file_save();
    void instrument_report();
    std::string find_key_label(int16_t& position, const std::string& key, const std::string& box);
    std::string find_key_value(int16_t& position, const std::string& key, const std::string& box);
    void print_window();
    void about();
    // The path of the last report written (empty before the first).
    const std::string& reportPath() const { return reportPath_; }
    // ---- console commands, masks, registers
    void send_telnet_string();
    void send_telnet_line(const std::string& line);
    int command_warning(int which);
    void register_peek();
    void register_poke();

    // The library calls of the handlers, behind the stop on a missing entry.
    ISarnwick& library() { return library_; }

  private:
    void buildControls();
    void buildParametersTab();
    void buildFactoryTab();
    void buildOtherTabs();
    void buildMenus();
    void connectEvents();
    void connectPanelEvents();
    void connectFactoryEvents();
    void buildTurnOnTab();
    void connectTurnOnEvents();
    void connectSwitchEvents();
    void buildReadbackTabs();
    void connectReadbackEvents();
    void connectFileEvents();
    void buildMonitorsTab();
    void connectMonitorEvents();
    void buildDiagnosticsTab();
    void connectConditioningEvents();
    // Monitors.
    void arrangeMonitors(const std::string& selection);
    void drawPoint(int chart, double sample, const char* format);
    void quadDip();
    void quadPolarity();
    // Conditioning: writes a value's text into a row's box; presses Send Values.
    void writeBox(int row, double value);
    void pressSend();
    // The vacuum check of both conditionings; true when the vacuum will do.
    bool conditioningVacuum();
    void addHvPoint();
    // A click on a control or menu item that runs guarded.
    void onClick(Signal<>& signal, std::function<void()> handler);
    // The date and time in the short forms ("12-17-2026 @ 10:39:50" style).
    std::string dateTimeText(const char* between) const;
    void timeStamp();
    // Selects the options in order with the receive timer held, then waits 1 s.
    void heldSwitch(const std::vector<std::pair<const char*, int>>& options);
    void setHvStatus(const std::string& text);
    // Runs a handler; a missing library or entry stops the program.
    void guarded(const std::function<void()>& handler);
    void setStatus(const std::string& text);
    void setMsStatus(const std::string& text);
    void msStatusChanged();
    void setAllStatus(const std::string& text);
    void connectedState(bool connected);

    // Panel events.
    void boxChanged(int row);
    void boxKeyPress(int row, int16_t key);
    void scrollChanged();
    void binWidthClicked(int index);
    void applyLayout(int code);
    float boxValue(int row) const;
    // Block pushes.
    void pushBlock(int mode);
    void updateChangedFrame();
    // Factory tab.
    void maskList(const std::vector<std::string>& lines, const std::string& success,
                  const std::string& notice);
    std::optional<uint32_t> registerField(const std::string& box, const std::string& check);

    ISarnwick& library_;
    Environment env_;
    std::map<std::string, Placement> placements_;
    std::string stopReason_;
    std::vector<ScopedConnection> connections_;
    double lastPull_ = -1e9;
    std::string reportPath_;
    int abortPresses_ = 0;         // presses of the Abort buttons so far
    bool monitorTextOnly_ = false; // a text put in the selector, not a selection
    bool tenKvRunning_ = false;    // the current faults are masked for a 10 kV run
};

// Shortcuts of the form's controls.
inline std::string indexed(const std::string& name, int index) {
    return name + "(" + std::to_string(index) + ")";
}
