// Tune files: "Save", "Save As..." and "Load..." of the frame "Tune File",
// and the save that the autotunes and the context switch use too. The
// driver reads and writes the files in its tune folder and takes only a bare
// name, so a file chosen in the dialog must lie in the tune folder itself:
// its folder, lexically normalised, equals the tune folder exactly (letter
// case included) and its name is neither empty nor "." nor "..", nor holds
// a backslash the driver's path would turn into a folder. Any other choice
// is refused and the dialog asked again, until a file there is chosen or
// the dialog is cancelled.
//
// The load's refresh of the fields and of both tune-file boxes comes later,
// with the driver's notification of the loaded file (notificationDispatch.cpp);
// the driver announces no save, so Save As writes the boxes itself.
#include <filesystem>

#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneFiles.h"
#include "uiServices.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {

constexpr const char* kTuneFileFilter = "Tune files (*.tun)|*.tun|All files (*.*)|*.*";
// The dialog leaves the process's current folder unchanged.
constexpr unsigned kOfnNoChangeDir = 0x8;
constexpr const char* kTuneFileCrLf = "\r\n";

std::string withSeparator(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The bare name of a chosen path that lies in the tune folder, or nothing.
std::optional<std::string> bareNameInTuneFolder(const std::string& chosen,
                                                const std::string& tuneFolderPath) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(chosen).lexically_normal();
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos)
        return std::nullopt;
    const std::string folder = withSeparator(path.parent_path().string());
    const std::string tune =
        withSeparator(fs::path(tunePath(tuneFolderPath)).lexically_normal().string());
    if (folder != tune)
        return std::nullopt;
    return name;
}

std::string tuneFolderOrRaise() {
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        throw folder.error();
    return folder.value();
}

} // namespace

void zida_tunecntrl::connectTuneFileHandlers() {
    for (const int16_t index : {0, 1, 2, 4}) {
        if (auto* button = form.findAs<CommandButton>("cmdFiles(" + std::to_string(index) + ")"))
            button->Click.connect([this, index] { cmdFiles_Click(index); });
    }
}

void zida_tunecntrl::cmdFiles_Click(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdFiles_Click");
    try {
        switch (Index) {
        case 0:
            SaveTuneFile(form.get<TextBox>("txtTuneFileName").text());
            break;
        case 1:
            SaveTuneFileParameters();
            break;
        case 2:
            LoadTuneFileParameters();
            break;
        default:
            break; // the hidden "Browse..." of the ramp file does nothing
        }
    } catch (const VbError& error) {
        reportHandlerError("cmdFiles_Click", error);
    }
}

void zida_tunecntrl::LoadTuneFileParameters() {
    TraceObj trace;
    trace.TR_ENTRY(4, "LoadTuneFileParameters");
    try {
        for (;;) {
            const std::string folder = tuneFolderOrRaise();
            CommonDialog1.mode = FileDialogMode::Open;
            CommonDialog1.initialFolder = tunePath(folder);
            CommonDialog1.fileName = tunePath(folder) + "*.tun";
            CommonDialog1.filter = kTuneFileFilter;
            CommonDialog1.filterIndex = 1;
            CommonDialog1.flags = kOfnNoChangeDir;
            const std::optional<std::string> chosen = fileDialog().show(CommonDialog1);
            if (!chosen || chosen->empty())
                return; // cancelled
            const std::optional<std::string> name = bareNameInTuneFolder(*chosen, folder);
            if (!name) {
                showPrompt(std::string("Your tune file was not loaded.") + kTuneFileCrLf +
                               "Tune files can only be loaded from the Tune folder.",
                           "Error", PromptButtons::Ok, PromptIcon::Warning);
                continue; // a new dialog
            }
            trace.TR_PRINT("Opening Tune File: " + *name);
            ComPtr<IQvlMSSTune> tune;
            tuneCheck(required(m_Globals).get_ITune(tune.put()));
            tuneCheck(required(tune).LoadTuneFromFile(Bstr(*name)));
            return;
        }
    } catch (const VbError& error) {
        const std::string text = "Error[" + std::to_string(error.number()) +
                                 "] loading tune file: " + error.description();
        trace.TR_PRINT(text);
        showPrompt(text, instrumentType() + " Load Tune File Error", PromptButtons::Ok,
                   PromptIcon::Warning);
    }
}

void zida_tunecntrl::SaveTuneFileParameters() {
    TraceObj trace;
    trace.TR_ENTRY(4, "SaveTuneFileParameters");
    try {
        for (;;) {
            const std::string folder = tuneFolderOrRaise();
            CommonDialog1.mode = FileDialogMode::Save;
            CommonDialog1.initialFolder = tunePath(folder);
            CommonDialog1.fileName = tunePath(folder) + "*.tun";
            CommonDialog1.filter = kTuneFileFilter;
            CommonDialog1.filterIndex = 1;
            // The flags an earlier open left, and the dialog's own question
            // before it replaces an existing file.
            CommonDialog1.flags |= kOfnOverwritePrompt;
            const std::optional<std::string> chosen = fileDialog().show(CommonDialog1);
            trace.TR_PRINT("CommonDialog1.FileName = " + chosen.value_or(""));
            trace.TR_PRINT("sTuneFileName = " + chosen.value_or(""));
            if (!chosen || chosen->empty())
                return; // cancelled
            const std::optional<std::string> name = bareNameInTuneFolder(*chosen, folder);
            if (!name) {
                showPrompt(std::string("Your tune file was not saved.") + kTuneFileCrLf +
                               "Tune files can only be saved to the Tune folder.",
                           "Error", PromptButtons::Ok, PromptIcon::Warning);
                continue; // a new dialog
            }
            SaveTuneFile(*name);
            // Also after a failed save: SaveTuneFile has shown it.
            form.get<TextBox>("txtTuneFileName").setText(*name);
            form.get<TextBox>("txtCurrentTuneFile").setText(*name);
            return;
        }
    } catch (const VbError& error) {
        const std::string text = "Error[" + std::to_string(error.number()) +
                                 "] saving tune file: " + error.description();
        trace.TR_PRINT(text);
        showPrompt(text, instrumentType() + " Save Tune File Error", PromptButtons::Ok,
                   PromptIcon::Warning);
    }
}

// The tune setpoints saved through the driver's tune-file interface under
// that name in the tune folder; a failure is shown, not raised.
void zida_tunecntrl::SaveTuneFile(const std::string& fileName) {
    TraceObj trace;
    trace.TR_ENTRY(1, "SaveTuneFile");
    try {
        ComPtr<IQvlMSSTune> tune;
        tuneCheck(required(m_Globals).get_ITune(tune.put()));
        tuneCheck(required(tune).SaveTuneToFile(Bstr(fileName)));
        if (TextBox* offset = form.findAs<TextBox>("txtTOFEnergyOffSet"))
            offset->setText("0");
        zeroTOFEnergyOffset();
    } catch (const VbError& error) {
        showPrompt("Error[" + std::to_string(error.number()) +
                       "] saving tune file: " + error.description(),
                   instrumentType() + " Save Tune File Error", PromptButtons::Ok,
                   PromptIcon::Warning);
    }
}
