// Where the Parameters tab's frames and rows sit at start (twips): each
// frame's place on the tab, each row's frame and top inside it. The window
// model starts from these places and the instrument-type layout moves them;
// the view places its widgets by the model's placements.
#pragma once

#include <string>
#include <vector>

#include "Tuvelin.h"

struct FrameHome {
    const char* name;
    const char* caption;
    Placement place;
};
const std::vector<FrameHome>& panelFrames();

struct RowHome {
    const char* frame; // a frame of panelFrames()
    int top;
};
// The home of a panel row 0..62.
const RowHome& rowHome(int row);

// Other controls of the panel inside a frame (headings, options, boxes).
struct ItemHome {
    const char* control;
    const char* frame;
    Placement place;
};
const std::vector<ItemHome>& panelItems();

inline constexpr int kRowHeight = 285;
inline constexpr int kRowWidth = 3300;
