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
// The "Acquisition" tab with "Auto MS/MS (Seg)" chosen, one picture for each
// of its five sub-tabs ("host-auto-<n>-<caption>.png"), then the targeted
// page's "Collision Energy" tab ("host-targeted-2-collision-energy.png");
// the tabs shown before are shown again.
std::vector<std::string> saveMsmsTabScreenshots(MethodEditorWindow& window,
                                                const std::string& folder);
// "Ref Mass" -> "ref-mass".
std::string screenshotName(const std::string& caption);
