// The host window's pictures (hostScreenshots.h).
#include "hostScreenshots.h"

#include <QApplication>
#include <cctype>

#include "UserControl1.h"
#include "UserControl1View.h"
#include "editorControls.h"
#include "methodEditorWindow.h"
#include "screenshot.h"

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

std::vector<std::string> saveMainTabScreenshots(MethodEditorWindow& window,
                                                const std::string& folder) {
    TabStrip& tabs = window.view().editor().form.get<TabStrip>(ctl::tabMain);
    const int selected = tabs.selectedTab();
    std::vector<std::string> paths;
    for (int index = 1; index <= tabs.tabCount(); ++index) {
        const bool hidden = !tabs.tabVisible(index);
        tabs.setTabVisible(index, true);
        tabs.selectTab(index);
        QApplication::processEvents();
        const std::string name =
            "host-" + std::to_string(index) + "-" + screenshotName(tabs.tabCaption(index));
        const std::string path = saveScreenshot(window, name, folder);
        if (!path.empty())
            paths.push_back(path);
        if (hidden)
            tabs.setTabVisible(index, false);
    }
    if (selected >= 1)
        tabs.selectTab(selected);
    return paths;
}
