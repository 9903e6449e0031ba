// The Parameters tab's places at start (see panelLayout.h).
#include "panelLayout.h"

#include <array>
#include <stdexcept>

namespace {

const std::vector<FrameHome> kFrames = {
    {"inlet_frame", "Inlet", {100, 100, 3500, 1000}},
    {"spray_frame", "Spray Chamber", {100, 1150, 3500, 2650}},
    {"acquisition_frame", "Acquisition Control", {100, 3850, 3500, 2700}},
    {"vacuum_frame", "Vacuum", {100, 6600, 3500, 2500}},
    {"ZIDAFrame1", "CC Gas Select", {3700, 100, 3500, 1250}},
    {"ion_optics_frame", "Ion Optics and Ion Transport", {3700, 1400, 3500, 7190}},
    {"funnel_frame", "Funnel", {11100, 150, 3500, 2500}},
    {"collision_cell_frame", "Collision Cell (Stage 4)", {11100, 2800, 3500, 2350}},
    {"beam_shaping_frame", "Beam Shaping Optics (Stage 4)", {7400, 150, 3500, 2650}},
    {"tof_frame", "TOF MS (Stage 5)", {7400, 2746, 3500, 4750}},
};

// Rows 0..62: frame and top inside it.
const std::array<RowHome, kPanelRows> kRows = {{
    {"spray_frame", 300},          // 0 Capillary
    {"spray_frame", 585},          // 1 Drying Gas
    {"spray_frame", 870},          // 2 Nebulizer
    {"spray_frame", 1155},         // 3 Gas Temp
    {"ion_optics_frame", 500},     // 4 Fragmentor
    {"ion_optics_frame", 785},     // 5 Skimmer
    {"ion_optics_frame", 1320},    // 6 OctDC1
    {"collision_cell_frame", 585}, // 7 Hex DC
    {"ion_optics_frame", 6850},    // 8 OctDC2
    {"ion_optics_frame", 2600},    // 9 Lens 1
    {"ion_optics_frame", 2885},    // 10 Lens 2
    {"ion_optics_frame", 6020},    // 11 PostFilter DC
    {"beam_shaping_frame", 300},   // 12 Ion Focus
    {"beam_shaping_frame", 585},   // 13 Horiz Q
    {"beam_shaping_frame", 870},   // 14 Vert Q
    {"beam_shaping_frame", 1155},  // 15 Top Slit
    {"beam_shaping_frame", 1440},  // 16 Bot Slit
    {"beam_shaping_frame", 1725},  // 17 Slicer
    {"ion_optics_frame", 1605},    // 18 Oct 1 RF
    {"ion_optics_frame", 4595},    // 19 AxisGain
    {"ion_optics_frame", 4880},    // 20 AxisOffset
    {"ion_optics_frame", 5165},    // 21 WidthGain
    {"ion_optics_frame", 5450},    // 22 WidthOffset
    {"ion_optics_frame", 5735},    // 23 QuadDC
    {"ion_optics_frame", 4310},    // 24 QuadAMU
    {"collision_cell_frame", 1725}, // 25 Cell Exit
    {"collision_cell_frame", 1440}, // 26 HEX dV
    {"collision_cell_frame", 300},  // 27 Cell Entr
    {"tof_frame", 2745},            // 28 Quad MS Mode (Extra)
    {"tof_frame", 500},             // 29 Pusher
    {"tof_frame", 785},             // 30 Puller
    {"tof_frame", 1070},            // 31 Puller Offset
    {"tof_frame", 1355},            // 32 Accel Focus
    {"tof_frame", 1890},            // 33 Front (Liner)
    {"tof_frame", 2175},            // 34 Mid Mirror
    {"tof_frame", 2460},            // 35 Back Mirror
    {"tof_frame", 3280},            // 36 MCP
    {"tof_frame", 4135},            // 37 Scintillator
    {"tof_frame", 3565},            // 38 PMT
    {"tof_frame", 3850},            // 39 Amp Offset
    {"acquisition_frame", 600},     // 40 # Points
    {"acquisition_frame", 885},     // 41 # Transients
    {"acquisition_frame", 1170},    // 42 Start #
    {"acquisition_frame", 1455},    // 43 Length #
    {"acquisition_frame", 1740},    // 44 Pulse Start
    {"acquisition_frame", 2025},    // 45 Pulse Width
    {"ion_optics_frame", 3170},     // 46 Lens 2 RF Enable
    {"ion_optics_frame", 3455},     // 47 Lens 2 RF V
    {"ion_optics_frame", 3740},     // 48 Lens 2 RF Ph
    {"collision_cell_frame", 870},  // 49 Hex RF
    {"collision_cell_frame", 2010}, // 50 Oct 2 RF
    {"spray_frame", 1725},          // 51 Ref Neb
    {"ZIDAFrame1", 600},            // 52 CC Flow
    {"spray_frame", 1440},          // 53 Vapor Temp
    {"acquisition_frame", 2310},    // 54 Acq Hold Time
    {"funnel_frame", 1070},         // 55 High Funnel V Drop
    {"funnel_frame", 1355},         // 56 High Funnel RF V
    {"funnel_frame", 500},          // 57 Funnel DC
    {"funnel_frame", 1890},         // 58 Low Funnel V Drop
    {"funnel_frame", 2175},         // 59 Low Funnel RF V
    {"funnel_frame", 785},          // 60 AutoIndex Slicer
    {"collision_cell_frame", 1155}, // 61 Hex Delta
    {"beam_shaping_frame", 2010},   // 62 Lens 3
}};

const std::vector<ItemHome> kItems = {
    {"cds(0)", "inlet_frame", {100, 300, 1000, 250}},
    {"cds(1)", "inlet_frame", {1100, 300, 1000, 250}},
    {"cds(2)", "inlet_frame", {2100, 300, 1000, 250}},
    {"stream(0)", "inlet_frame", {100, 650, 1000, 250}},
    {"stream(1)", "inlet_frame", {1100, 650, 1000, 250}},
    {"chamb_curr_caption", "spray_frame", {100, 2010, 1500, 250}},
    {"chamber_values(0)", "spray_frame", {1650, 2010, 1500, 250}},
    {"cap_curr_caption", "spray_frame", {100, 2295, 1500, 250}},
    {"chamber_values(1)", "spray_frame", {1650, 2295, 1500, 250}},
    {"BinWidth(0)", "acquisition_frame", {100, 280, 1000, 250}},
    {"BinWidth(1)", "acquisition_frame", {1100, 280, 1000, 250}},
    {"BinWidth(2)", "acquisition_frame", {2100, 280, 1000, 250}},
    {"CCvalve(0)", "ZIDAFrame1", {100, 280, 1000, 250}},
    {"CCvalve(1)", "ZIDAFrame1", {1100, 280, 1100, 250}},
    {"CCvalve(2)", "ZIDAFrame1", {2250, 280, 1100, 250}},
    {"collision_energy_caption", "ZIDAFrame1", {100, 900, 2200, 250}},
    {"collision_energy_change", "ZIDAFrame1", {2400, 880, 900, 285}},
    {"fragmentor_heading", "ion_optics_frame", {100, 250, 3000, 250}},
    {"Label10(1)", "ion_optics_frame", {100, 1070, 3000, 250}},
    {"Label10(2)", "ion_optics_frame", {100, 2350, 3000, 250}},
    {"quad_heading", "ion_optics_frame", {100, 4025, 2200, 250}},
    {"q1_ms_mode", "ion_optics_frame", {2400, 4025, 900, 250}},
    {"high_funnel_heading", "funnel_frame", {100, 250, 3000, 250}},
    {"low_funnel_heading", "funnel_frame", {100, 1640, 3000, 250}},
    {"tof_energy_caption", "beam_shaping_frame", {100, 2320, 2200, 250}},
    {"energy_change", "beam_shaping_frame", {2400, 2295, 900, 285}},
    {"pulser_heading", "tof_frame", {100, 250, 3000, 250}},
    {"mirror_heading", "tof_frame", {100, 1640, 3000, 250}},
    {"detector_heading", "tof_frame", {100, 3030, 3000, 250}},
    {"tof_on_off", "tof_frame", {100, 4420, 1200, 300}},
    {"vac_caption(1)", "vacuum_frame", {100, 250, 1700, 250}},
    {"vac_values(1)", "vacuum_frame", {1850, 250, 1500, 250}},
    {"vac_caption(2)", "vacuum_frame", {100, 520, 1700, 250}},
    {"vac_values(2)", "vacuum_frame", {1850, 520, 1500, 250}},
    {"vac_caption(3)", "vacuum_frame", {100, 790, 1700, 250}},
    {"vac_values(3)", "vacuum_frame", {1850, 790, 1500, 250}},
    {"vac_caption(4)", "vacuum_frame", {100, 1060, 1700, 250}},
    {"vac_values(4)", "vacuum_frame", {1850, 1060, 1500, 250}},
    {"vac_caption(5)", "vacuum_frame", {100, 1330, 1700, 250}},
    {"vac_values(5)", "vacuum_frame", {1850, 1330, 1500, 250}},
    {"vac_caption(6)", "vacuum_frame", {100, 1600, 1700, 250}},
    {"vac_values(6)", "vacuum_frame", {1850, 1600, 1500, 250}},
    {"vac_caption(7)", "vacuum_frame", {100, 1870, 1700, 250}},
    {"vac_values(7)", "vacuum_frame", {1850, 1870, 1500, 250}},
    {"vac_caption(8)", "vacuum_frame", {100, 2140, 1700, 250}},
    {"vac_values(8)", "vacuum_frame", {1850, 2140, 1500, 250}},
};

} // namespace

const std::vector<FrameHome>& panelFrames() {
    return kFrames;
}

const RowHome& rowHome(int row) {
    return kRows.at(static_cast<size_t>(row));
}

const std::vector<ItemHome>& panelItems() {
    return kItems;
}
