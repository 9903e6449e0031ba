// The service program's files, through its window as the program runs it
// (the window model without a screen, on the recording diagnostics library
// of the window's tests): the configuration file that the window's start
// reads (the controller's address, then the four flags), kept again by a
// connect to that address and read back by the next start; and a tune file
// opened into the Parameters tab's 63 boxes, saved and opened again. The
// input is the configuration file, then after a record separator (0x1E) the
// tune file. Whatever the files hold, a flag is set or clear, a
// configuration kept reads back as it was kept, a tune file either fills
// every box with a number or changes none, and what a save writes opens
// back into the same boxes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Tuvelin.h"
#include "grisdaleSettings.h"
#include "harness/scratchFolder.h"
#include "numberText.h"
#include "prompt.h"
#include "recordingSarnwick.h"
#include "uiServices.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// The window as the program opens it, on a clock that its waits advance;
// made once (its controls take long to build), started again for each input.
struct Window {
    explicit Window(const std::string& config) {
        Tuvelin::Environment env;
        env.configPath = config;
        env.defaultAddress = "127.0.0.1";
        env.now = [this] { return clock; };
        env.sleep = [this](double s) { clock += s; };
        env.wallClock = [] { return std::time_t(1797500000); };
        env.tuneFolder = scratch::folder();
        env.reportFolder = scratch::folder() + "/reports";
        env.vacuumDataFolder = scratch::folder() + "/VacuumData";
        env.factoryPasswordHash = kShippedFactoryPasswordHash;
        env.rndPasswordHash = kShippedRndPasswordHash;
        env.openDocument = [](const std::string&) { return true; };
        env.printWindow = [] { return true; };
        window = std::make_unique<Tuvelin>(library, env);
    }
    TextBox& box(int row) { return window->form.get<TextBox>(indexed("input_value", row)); }
    std::string file() { return window->form.get<Label>("display_file").caption(); }

    double clock = 1000.0;
    RecordingSarnwick library;
    std::unique_ptr<Tuvelin> window;
};

struct Config {
    std::string address;
    int16_t factory, extraV, zida, customV;
    bool operator==(const Config&) const = default;
};
Config configOf(const Tuvelin& w) {
    return {w.controller_address, w.factory_mode, w.extra_v, w.zida_config, w.custom_v_scale};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find(scratch::kSeparator);
    const std::string config = scratch::folder() + "/Mirrodan_config.txt";
    const std::string tune = scratch::folder() + "/fuzz.MST";
    scratch::writeFile(config, text.substr(0, split));
    scratch::writeFile(tune, split == std::string_view::npos ? std::string_view()
                                                             : text.substr(split + 1));

    static ScopedScriptedPrompt prompt; // every input box answers its default text
    static ScriptedFileDialog dialog;
    static FileDialogOverride dialogOverride{dialog};
    static Window w(config);
    w.window->load();
    const Config read = configOf(*w.window);
    for (int16_t flag : {read.factory, read.extraV, read.zida, read.customV})
        check(flag == 0 || flag == -1);

    // Connect to the address the file named, as an operator who confirms it:
    // a usable address is kept in the file again, and reads back.
    w.window->connectionMenu.find("do_connect")->click();
    if (w.window->connected_flag) {
        check(read.address.find_first_of("\"\r\n") == std::string::npos);
        w.window->disconnect();
        w.window->load();
        check(configOf(*w.window) == read);
    }

    std::string before[kPanelRows];
    for (int row = 0; row < kPanelRows; ++row)
        before[row] = w.box(row).text();
    dialog.choose(tune);
    w.window->fileMenu.find("file_open")->click();
    if (w.file() == "file error") {
        for (int row = 0; row < kPanelRows; ++row)
            check(w.box(row).text() == before[row]);
        return 0;
    }
    check(w.file() == tune);
    std::string opened[kPanelRows];
    for (int row = 0; row < kPanelRows; ++row) {
        opened[row] = w.box(row).text();
        check(readNumber(opened[row]).has_value());
    }
    const std::string saved = scratch::folder() + "/saved.MST";
    dialog.choose(saved);
    w.window->fileMenu.find("file_save")->click();
    check(w.file() == saved);
    for (int row = 0; row < kPanelRows; ++row)
        w.box(row).setText("0");
    dialog.choose(saved);
    w.window->fileMenu.find("file_open")->click();
    for (int row = 0; row < kPanelRows; ++row)
        check(w.box(row).text() == opened[row]);
    return 0;
}
