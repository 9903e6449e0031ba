// Tuvelin: the service program's main window as a model without widgets (the
// form runtime's controls, menus and timers), which the Qt view in view/ shows.
// It owns the start-up and configuration file, the connection through the
// diagnostics library, the parameter block with its pull and pushes, the
// setpoint panel with its table and instrument-type layout, and the Factory
// tab's console commands, fault masks and register access. Everything runs
// on the user-interface thread: long operations run inside their handlers
// and pump the event loop (Environment::pumpEvents) while they wait, so that
// both timers and the Abort buttons stay live inside them.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form.h"
#include "menu.h"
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
    std::unique_ptr<ITimer> Timer1; // receive timer, 513 ms
    std::unique_ptr<ITimer> Timer2; // monitor timer, one second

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
    void lock_panels();
    void unlock_panels();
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
};

// Shortcuts of the form's controls.
inline std::string indexed(const std::string& name, int index) {
    return name + "(" + std::to_string(index) + ")";
}
