// The tables of the readback tabs that the window model and its view share:
// the read-out kinds of the KB Readbacks tab, the main-board readback
// elements of the EMod tab and the rows of the HV Readbacks tab's grid.
#pragma once

#include <array>
#include <cstdint>

struct ReadKind {
    int16_t kind;
    const char* caption;
    const char* decorated; // null: no library call
    int32_t buffer;
};
inline constexpr std::array<ReadKind, 8> kReadKinds = {{
    {0, "Run State", "_getRunState@12", 10000},
    {1, "Last Error", "_getLastError@12", 10000},
    {2, "Electronics Version", "_getVersions@12", 10000},
    {4, "KB Trace", "_getTrace@12", 100000},
    {5, "Readbacks", "_getReadbacks@12", 10000},
    {6, "TurnOn Errors", nullptr, 0},
    {7, "R_And_D Expt 1", "_getExperiment1@12", 10000},
    {8, "R_And_D Expt 2", "_getExperiment2@12", 10000},
}};

struct MainBoardElement {
    const char* label;
    const char* key; // as the firmware writes it into the trace
    int row;         // the setpoint row whose current value drives it
    double gain;
    double offset;
};
inline constexpr std::array<MainBoardElement, 22> kMainBoardElements = {{
    {"FRAG:       ", "MB1L1 (FRAG) drive:", 4, 0.0527327378072042, -0.135510562523843},
    {"SKM1:       ", "MB1L2 (SKM 1) drive:", 5, 0.101443436565412, -0.633969450554883},
    {"OCT1RF:     ", "MB1 Octo 1  RF Drive:", 18, 0.0742484848484849, -1.90530303030303},
    {"OCTDC1:     ", "MB1L3 (OCTO DC) drive:", 6, 0.103489438509196, -0.513372359627299},
    {"LENS1:      ", "MB1L5 (LENS 1) drive:", 9, 0.102191435561298, -0.613047858890324},
    {"LENS2:      ", "MB1L6 (LENS 2) drive:", 10, 0.103443574449182, -0.071119161695984},
    {"L2RF:       ", "MB1 Lens 2 RF Drive:", 47, 0.150131343283582, 1.50925373134328},
    {"MSRFDrv:    ", "MB1 MS1 RF Drive:", 24, 0.0206812245837605, 3.027336430587},
    {"MSRFDet:    ", "MB1 MS1 RF Detect:", 24, 0.0163882662803286, -0.110309455409769},
    {"PF Shroud: ", "MB1L7 (MS SHRD) drive:", 11, 0.102665056834914, 0.276833735791271},
    {"CCEnt:      ", "MB2L2 (CC ENT) drive:", 27, 0.102560810412863, -0.230640202603216},
    {"HexDC:      ", "MB2L3 (HEX DC1) drive:", 7, 0.101934742917722, -1.18298368572943},
    {"CCEx:       ", "MB2L5 (CC EXIT) drive:", 25, 0.102412349125544, 0.204396912718614},
    {"OCT2RF:     ", "MB2 Read Octopole RF Drive:", 50, 0.0813444444444444, -1.06416666666666},
    {"Oct2DC:     ", "MB2L4 (OCT2 DC) drive:", 8, 0.102175393713134, -1.1136420816994},
    {"IONFOC:     ", "MB2L6 drive:", 12, 0.103264395634837, -0.661850164386159},
    {"HQUAD:      ", "MB2L10 (QUAD H) drive:", 13, 0.274222368334939, 0.0159554934576507},
    {"VQUAD:      ", "MB2L11 (QUAD V) drive:", 14, 0.272301339875912, -0.447805468956569},
    {"BOTSLT:     ", "MB2L9 (ION FOC) drive:", 16, 0.28007389769275, 0.357490762788406},
    {"TSLIT:      ", "MB2L12 (SLIT-L) drive:", 15, 0.275950043201634, -0.713481266200613},
    {"PullOffset: ", "MB1L11 (PULL OFFST) drive:", 31, 0.240282840064149, -0.296484910336784},
    {"PMT:        ", "MB1 PMT:", 38, 0.908044709455041, -1.48305518303835},
}};

// A row of the HV Readbacks grid, top to bottom; -1 for an empty cell. The
// setpoint and read-back cells are hv_setpoints(setpoint) and
// hv_readbacks(setpoint); the others name elements of zanbor_readback and
// the range label zanbor_label(range).
struct ZanborGridRow {
    const char* caption;
    const char* captionControl; // the label that carries the caption
    int setpoint;               // index of hv_setpoints / hv_readbacks
    int setpointRow;            // the panel row they show
    int monitor;
    int range;
    int drive;
    int dac;
};
inline constexpr std::array<ZanborGridRow, 15> kZanborGrid = {{
    {"Front", "Label5(0)", 1, 33, 1, 1, 7, 15},
    {"Mid", "Label5(1)", 2, 34, 2, 2, 9, 17},
    {"Back", "Label5(2)", 0, 35, 0, 0, 8, 16},
    {"AccFocc", "Label5(3)", 3, 32, 3, 3, 10, 18},
    {"Puller", "Label5(5)", 4, 30, -1, -1, 12, 20},
    {"Pusher", "Label5(7)", 5, 29, -1, -1, 13, 19},
    {"Detector", "Label5(6)", 6, 38, 6, -1, 14, -1},
    {"Extra V", "Label5(4)", 7, 28, 4, 4, 11, 27},
    {"-12V", "Label5(8)", -1, -1, 5, -1, -1, -1},
    {"-15V", "Label5(9)", -1, -1, 26, -1, -1, -1},
    {"+24V", "Label5(10)", -1, -1, 25, -1, -1, -1},
    {"Zanbor Temp (C)", "Label5(11)", -1, -1, 21, -1, -1, -1},
    {"Heater Temp (C)", "Label5(12)", -1, -1, 22, -1, -1, -1},
    {"Tub Temp (C)", "Label5(13)", -1, -1, 23, -1, -1, -1},
    {"Ambient Temp (C)", "Label5(14)", -1, -1, 24, -1, -1, -1},
}};
inline constexpr int kZanborCaptions = 15; // Label5(0..14)
inline constexpr const char* kZanborHeadings[] = {"Setpoint (V)", "KB Read (V)", "Monitor (V)",
                                                  "Proper Range", "Drive (V)",   "DAC (V)"};
