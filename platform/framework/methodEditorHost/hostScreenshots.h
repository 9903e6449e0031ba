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
// ---- auto MS/MS page, collision energies, precursor lists and developer grid
// The "Acquisition" tab with its "Auto MS/MS" mode tab in front, one picture
// for each of its five sub-tabs ("host-auto-<n>-<caption>.png"), then with
// "Targeted MS/MS" one for each of its three ("host-targeted-<n>-<caption>.png").
// The method's experiment type is left as it is; the tabs shown before and
// the changed marks are restored.
std::vector<std::string> saveMsmsTabScreenshots(MethodEditorWindow& window,
                                                const std::string& folder);
// The main tabs' pictures, then the MS/MS sub-tabs' (the host's --screenshots).
std::vector<std::string> saveAllTabScreenshots(MethodEditorWindow& window,
                                               const std::string& folder);
// "Ref Mass" -> "ref-mass".
std::string screenshotName(const std::string& caption);
