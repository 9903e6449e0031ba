// Tune files over the simulated driver (which writes and reads the files in
// the tune folder) with a scripted file dialog: the dialog's settings, the
// refusals of a file outside the tune folder with a new dialog after each,
// a cancel ending silently, the bare name reaching the driver, the boxes
// after Save As and after the load's notification, the error boxes.
#include <filesystem>

#include "fileDialog.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

namespace fs = std::filesystem;

class TuneFilesTest : public TunePanelTest {
  protected:
    TuneFilesTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        prompts.clear();
    }
    std::string box(const char* name) { return panel->form.get<TextBox>(name).text(); }
    void click(int index) {
        panel->form.get<CommandButton>("cmdFiles(" + std::to_string(index) + ")").Click();
    }
    std::vector<std::string> tuneFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.is_regular_file() && entry.path().extension() != ".xml")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    double setpointValue(int32_t index) {
        Variant value;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->get_SetpointValue(index, 0, 0, &value), S_OK);
        return CDbl(value).value();
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ScriptedFileDialog dialog;
    FileDialogOverride dialogOverride{dialog};
};

constexpr const char* kNotSaved =
    "Your tune file was not saved.\r\nTune files can only be saved to the Tune folder.";
constexpr const char* kNotLoaded =
    "Your tune file was not loaded.\r\nTune files can only be loaded from the Tune folder.";

TEST_F(TuneFilesTest, BothDialogsStartInTheTuneFolderWithTheTuneFileFilter) {
    ASSERT_TRUE(panel);
    click(2); // Load..., cancelled
    click(1); // Save As..., cancelled
    ASSERT_EQ(dialog.count(), 2u);
    for (const FileDialogRequest& request : dialog.requests()) {
        EXPECT_EQ(request.filter, "Tune files (*.tun)|*.tun|All files (*.*)|*.*");
        EXPECT_EQ(request.filterIndex, 1);
        EXPECT_EQ(request.fileName, folder() + "*.tun");
        EXPECT_EQ(request.defaultExtension, "");
    }
    EXPECT_EQ(dialog.requests()[0].mode, FileDialogMode::Open);
    EXPECT_EQ(dialog.requests()[0].flags, 0x8u);
    EXPECT_EQ(dialog.requests()[1].mode, FileDialogMode::Save);
    // The open's flag kept, and the question before a file is replaced.
    EXPECT_EQ(dialog.requests()[1].flags, 0x8u | kOfnOverwritePrompt);
    EXPECT_EQ(prompts.count(), 0u) << "a cancel ends silently";
}

TEST_F(TuneFilesTest, AChoiceOutsideTheTuneFolderIsRefusedAndAskedAgain) {
    ASSERT_TRUE(panel);
    fs::create_directories(folder() + "sub");
    const std::string outside = fs::temp_directory_path().string() + "/elsewhere.tun";
    std::string upper = folder();
    upper[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[1])));
    const std::vector<std::string> refused = {
        folder() + "sub/a.tun", // a subfolder
        outside,                // another folder
        upper + "a.tun",        // the folder in other letters
        folder() + "..",        // no bare name
        folder() + "sub/..",    // the tune folder itself, named ".."
        folder(),               // no name at all
    };
    for (const int index : {1, 2}) {
        SCOPED_TRACE(index == 1 ? "Save As" : "Load");
        prompts.clear();
        const size_t asked = dialog.count();
        for (const std::string& path : refused)
            dialog.choose(path);
        dialog.cancel();
        click(index);
        EXPECT_EQ(dialog.count() - asked, refused.size() + 1) << "a new dialog after each";
        ASSERT_EQ(prompts.count(), refused.size());
        for (const PromptRequest& request : prompts.requests()) {
            EXPECT_EQ(request.text, index == 1 ? kNotSaved : kNotLoaded);
            EXPECT_EQ(request.caption, "Error");
            EXPECT_EQ(request.icon, PromptIcon::Warning);
        }
    }
    EXPECT_TRUE(tuneFiles().empty()) << "nothing reached the driver";
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(TuneFilesTest, SaveAsHandsTheBareNameAndWritesBothBoxesAtOnce) {
    ASSERT_TRUE(panel);
    panel->form.get<TextBox>("txtTOFEnergyOffSet").setText("2.5");
    panel->m_TOFEnergyOffsetApplied = 2.5;
    // Typed without extension: saved as typed. The folder spelled with
    // a "." in it is the tune folder all the same.
    dialog.choose(folder() + "./mytune");
    click(1);
    EXPECT_EQ(tuneFiles(), std::vector<std::string>{"mytune"});
    EXPECT_EQ(box("txtTuneFileName"), "mytune");
    EXPECT_EQ(box("txtCurrentTuneFile"), "mytune");
    EXPECT_EQ(box("txtTOFEnergyOffSet"), "0");
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 0.0);
    EXPECT_EQ(prompts.count(), 0u);

    // "Save" takes the box's name: no dialog, no check.
    const size_t asked = dialog.count();
    panel->form.get<TextBox>("txtTuneFileName").setText("second.tun");
    click(0);
    EXPECT_EQ(dialog.count(), asked);
    EXPECT_EQ(tuneFiles(), (std::vector<std::string>{"mytune", "second.tun"}));
}

TEST_F(TuneFilesTest, AnExistingFileAnsweredNoWritesNothing) {
    ASSERT_TRUE(panel);
    write("kept.tun", "the operator's tune");
    // The save dialog asks itself (its flag); a No there is its cancel.
    dialog.cancel();
    click(1);
    ASSERT_EQ(dialog.count(), 1u);
    EXPECT_NE(dialog.requests()[0].flags & kOfnOverwritePrompt, 0u);
    EXPECT_EQ(readWholeFile(file("kept.tun")), "the operator's tune");
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(TuneFilesTest, ALoadRefreshesTheBoxesOnlyWithItsNotification) {
    ASSERT_TRUE(panel);
    const std::string before = box("txtTuneFileName");
    dialog.choose(folder() + "e2e.tun");
    click(1);
    ASSERT_EQ(box("txtTuneFileName"), "e2e.tun");
    const double saved = setpointValue(77);
    EXPECT_EQ(driver.as<IQvlMSSetpoints>()->put_SetpointValue(77, 0, 0, Variant(saved + 1.0)),
              S_OK);
    panel->form.get<TextBox>("txtTuneFileName").setText(before);
    panel->form.get<TextBox>("txtCurrentTuneFile").setText(before);

    dialog.choose(folder() + "e2e.tun");
    click(2);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(setpointValue(77), saved) << "the driver loaded the file";
    EXPECT_EQ(box("txtTuneFileName"), before) << "nothing before the notification";
    panel->m_DDNotifier_DeviceDriverNotificationOfChange(1, "LoadTuneParameters", "VARIANT",
                                                         Variant("e2e.tun"));
    EXPECT_EQ(box("txtTuneFileName"), "e2e.tun");
    EXPECT_EQ(box("txtCurrentTuneFile"), "e2e.tun");
}

TEST_F(TuneFilesTest, TheDriversRefusalShowsInTheLoadErrorBox) {
    ASSERT_TRUE(panel);
    // Chosen through "All files": handed to the driver unchanged.
    dialog.choose(folder() + "notes.txt");
    click(2);
    ASSERT_EQ(prompts.count(), 1u);
    const PromptRequest request = prompts.requests()[0];
    EXPECT_EQ(request.text.rfind("Error[", 0), 0u) << request.text;
    EXPECT_NE(request.text.find("] loading tune file: "), std::string::npos) << request.text;
    EXPECT_TRUE(request.caption.ends_with(" Load Tune File Error")) << request.caption;
    EXPECT_EQ(request.icon, PromptIcon::Warning);
    EXPECT_EQ(dialog.count(), 1u);
}

} // namespace
