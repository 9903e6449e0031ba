// Pictures of the host window: one for each main tab of the editor (the
// hidden "Developer" tab shown for its picture and hidden again), saved as
// "host-<n>-<caption>.png" into a folder; the paths written, in tab order.
#pragma once

#include <string>
#include <vector>

class MethodEditorWindow;

inline constexpr int kHostWindowWidth = 1000;
inline constexpr int kHostWindowHeight = 720;

std::vector<std::string> saveMainTabScreenshots(MethodEditorWindow& window,
                                                const std::string& folder);
// "Ref Mass" -> "ref-mass".
std::string screenshotName(const std::string& caption);
