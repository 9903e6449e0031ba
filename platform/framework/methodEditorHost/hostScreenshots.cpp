// The host window's pictures (hostScreenshots.h).
#include "hostScreenshots.h"

#include <QApplication>
#include <cctype>

#include "UserControl1View.h"
#include "methodEditorWindow.h"
#include "screenshot.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"

std::string screenshotName(const std::string& caption) {
    std::string name;
    for (char c : caption) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!name.empty() && name.back() != '-')
            name += '-';
    }
    while (!name.empty() && name.back() == '-')
        name.pop_back();
    return name;
}

namespace {

constexpr int kAcquisitionTab = 3;
constexpr int kAutoModeTab = 2;
constexpr int kTargetedModeTab = 3;

// Shows the strip's tab and saves "<prefix><index>-<caption>.png".
std::string saveSubTab(MethodEditorWindow& window, TabStrip& strip, int index,
                       const std::string& prefix, const std::string& folder) {
    strip.selectTab(index);
    QApplication::processEvents();
    return saveScreenshot(
        window, prefix + std::to_string(index) + "-" + screenshotName(strip.tabCaption(index)),
        folder);
}

} // namespace

std::vector<std::string> saveMainTabScreenshots(MethodEditorWindow& window,
                                                const std::string& folder) {
    TabStrip& tabs = window.view().editor().form.get<TabStrip>(ctl::tabMain);
    const int selected = tabs.selectedTab();
    std::vector<std::string> paths;
    for (int index = 1; index <= tabs.tabCount(); ++index) {
        const bool hidden = !tabs.tabVisible(index);
        tabs.setTabVisible(index, true);
        const std::string path = saveSubTab(window, tabs, index, "host-", folder);
        if (!path.empty())
            paths.push_back(path);
        if (hidden)
            tabs.setTabVisible(index, false);
    }
    if (selected >= 1)
        tabs.selectTab(selected);
    return paths;
}

// ---- auto MS/MS page, collision energies, precursor lists and developer grid

std::vector<std::string> saveMsmsTabScreenshots(MethodEditorWindow& window,
                                                const std::string& folder) {
    UserControl1& editor = window.view().editor();
    Form& form = editor.form;
    TabStrip& main = form.get<TabStrip>(ctl::tabMain);
    TabStrip& mode = form.get<TabStrip>(ctl::tabMode);
    TabStrip& autoTabs = form.get<TabStrip>(ctl::tabAuto);
    TabStrip& targetedTabs = form.get<TabStrip>(ctl::tabTargeted);
    const bool applyDirty = editor.shared().g_bApplyDirty;
    const bool saveDirty = editor.shared().g_bSaveDirty;
    const int shown[] = {main.selectedTab(), mode.selectedTab(), autoTabs.selectedTab(),
                         targetedTabs.selectedTab()};
    // The mode tabs are shown as they are; the method's experiment type stays.
    main.selectTab(kAcquisitionTab);
    mode.selectTab(kAutoModeTab);
    std::vector<std::string> paths;
    const auto saveEach = [&](TabStrip& strip, const std::string& prefix) {
        for (int index = 1; index <= strip.tabCount(); ++index)
            if (std::string path = saveSubTab(window, strip, index, prefix, folder); !path.empty())
                paths.push_back(std::move(path));
    };
    saveEach(autoTabs, "host-auto-");
    mode.selectTab(kTargetedModeTab);
    saveEach(targetedTabs, "host-targeted-");
    // Looking is no edit.
    editor.shared().g_bApplyDirty = applyDirty;
    editor.shared().g_bSaveDirty = saveDirty;
    TabStrip* strips[] = {&main, &mode, &autoTabs, &targetedTabs};
    for (size_t i = 0; i < std::size(strips); ++i)
        if (shown[i] >= 1)
            strips[i]->selectTab(shown[i]);
    return paths;
}

std::vector<std::string> saveAllTabScreenshots(MethodEditorWindow& window,
                                               const std::string& folder) {
    std::vector<std::string> paths = saveMainTabScreenshots(window, folder);
    for (std::string& path : saveMsmsTabScreenshots(window, folder))
        paths.push_back(std::move(path));
    return paths;
}
