// The rows of the setpoint field families (setpointFieldFamilies.h).
#include "manualTune/setpointFieldFamilies.h"

#include <stdexcept>

namespace {

using FC = FamilyCondition;
using FK = FieldCheck;

// A box checked with check, chosen for the ramp as its own setpoint.
FamilyElement familyElement(int16_t index, std::string_view field, int32_t setpoint,
                            FK check = FK::Full) {
    return {index, field, setpoint, FC::Always, check, FK::None, FC::Always, setpoint, -1};
}
// A box checked with `when` holding and nothing otherwise, ramped always.
FamilyElement checkedWhen(int16_t index, std::string_view field, int32_t setpoint, FC when) {
    return {index, field, setpoint, when, FK::Full, FK::None, FC::Always, setpoint, -1};
}
// A box checked unless `when` holds, ramped always.
FamilyElement checkedUnless(int16_t index, std::string_view field, int32_t setpoint, FC when) {
    return {index, field, setpoint, when, FK::None, FK::Full, FC::Always, setpoint, -1};
}
// A box with a check and no ramp choice.
FamilyElement notRamped(int16_t index, std::string_view field, int32_t setpoint, FK check) {
    return {index, field, setpoint, FC::Always, check, FK::None, FC::Always, -1, -1};
}

std::vector<FieldFamily> makeFamilies() {
    return {
        {FieldFamilyId::Funnel,
         "txtFunnelValue",
         "Funnel",
         "txtFunnelValue_Validate",
         "txtFunnelValue_KeyUp",
         "txtFunnelValue_MouseDown",
         {familyElement(0, "Funnel DC", 187), familyElement(1, "Funnel Voltage Drop", 188),
          familyElement(2, "RF Voltage", 190), familyElement(3, "Funnel Voltage Drop", 189),
          familyElement(4, "RF Voltage", 191)}},
        {FieldFamilyId::Optics1,
         "txtOptics1Value",
         "Optics 1",
         "txtOptics1Value_Validate",
         "txtOptics1Value_KeyUp",
         "txtOptics1Value_MouseDown",
         {// The ion funnel takes the fragmentor and skimmer out of the ramp choice.
          {0, "Fragmentor", 101, FC::Always, FK::Full, FK::None, FC::HasIonFunnel, -1, 101},
          {1, "Skimmer", 102, FC::Always, FK::Full, FK::None, FC::HasIonFunnel, -1, 102},
          familyElement(2, "OCT RFV", 103),
          familyElement(3, "OCT DC1", 51),
          familyElement(4, "Lens1", 77),
          familyElement(5, "Lens2DC", 70),
          familyElement(6, "Lens2RF V", 90),
          familyElement(7, "Lens2 phase", 91)}},
        {FieldFamilyId::Optics2,
         "txtOptics2Value",
         "Optics 2",
         "txtOptics2Value_Validate",
         "txtOptics2Value_KeyUp",
         "txtOptics2Value_MouseDown",
         {checkedWhen(0, "Oct2 DC", 52, FC::HasOct2DC),
          familyElement(1, "Ion Focus", 54, FK::NoSign),
          checkedUnless(2, "Horiz Q", 56, FC::Is160cm),
          checkedUnless(3, "Vert Q", 57, FC::Is160cm),
          // On a 160 cm flight tube the slits take either sign.
          {4, "Top Slit", 58, FC::Is160cm, FK::NoSign, FK::Full, FC::Always, 58, -1},
          {5, "Bot Slit", 59, FC::Is160cm, FK::NoSign, FK::Full, FC::Always, 59, -1},
          checkedUnless(6, "Slicer", 60, FC::HasHVSlits),
          familyElement(7, "Oct2 RF", 93),
          checkedWhen(8, "[Hex3DC]", 178, FC::HasIBC),
          checkedWhen(9, "[ExtractorDC]", 179, FC::HasIBC),
          checkedWhen(11, "Lens 3", 193, FC::HasHVSlits)}},
        {FieldFamilyId::MS1,
         "txtMS1Value",
         "Quad",
         "txtMS1Value_Validate",
         "txtMS1Value_KeyUp",
         "txtMS1Value_Click",
         {familyElement(1, "QuadAMU", 83), familyElement(2, "DC", 82),
          familyElement(3, "PostFilter", 53), notRamped(4, "Width Gain", 80, FK::PeakWidthElement),
          notRamped(5, "Width Offset", 81, FK::PeakWidthElement),
          notRamped(6, "Mass Gain", 78, FK::PeakWidthElement),
          notRamped(7, "Mass Offset", 79, FK::PeakWidthElement),
          notRamped(11, "Window", -1, FK::ProfileWindow),
          notRamped(12, "Step Size", -1, FK::None)}},
        {FieldFamilyId::Cell,
         "txtCellValue",
         "Cell",
         "txtCellValue_Validate",
         "txtCellValue_KeyUp",
         "txtCellValue_MouseDown",
         {familyElement(0, "RF", 92), familyElement(1, "DC", 50), familyElement(2, "dV", 85),
          familyElement(4, "Cell Entrance", 86),
          // The compressor's instruments leave the cell exit unchecked; it
          // is chosen for the ramp all the same.
          checkedUnless(5, "Cell Exit", 84, FC::HasIBC), notRamped(6, "DAC", 95, FK::Full),
          checkedWhen(8, "[Hex2DC]", 175, FC::HasIBC), checkedWhen(9, "[Hex2RF]", 176, FC::HasIBC),
          checkedWhen(10, "[Hex2dV]", 177, FC::HasIBC)}},
        {FieldFamilyId::MS2,
         "txtMS2Value",
         "TOF",
         "txtMS2Value_Validate",
         "txtMS2Value_KeyUp",
         "txtMS2Value_MouseDown",
         {familyElement(0, "Pusher", 63),
          familyElement(1, "Puller", 64),
          familyElement(2, "Puller Offset", 65),
          familyElement(3, "Acc Focus", 62),
          familyElement(4, "Mirror Front", 61),
          familyElement(5, "Mirror Mid", 66),
          familyElement(6, "Mirror Back", 67),
          {9, "Pusher Offset", 201, FC::PusherVisible, FK::Full, FK::None, FC::PusherVisible, 201,
           -1}}},
        {FieldFamilyId::Detector,
         "txtDetectorValue",
         "Detector",
         "txtDetectorValue_Validate",
         "txtDetectorValue_KeyUp",
         "txtDetectorValue_MouseDown",
         {familyElement(0, "MCP", 68),
          familyElement(1, "PMT", 75),
          familyElement(2, "Amp Offset", 74),
          {100, "Low Amp Offset", 152, FC::Always, FK::None, FK::None, FC::Always, 152, -1},
          notRamped(101, "Abundance Ratio:", -1, FK::None),
          notRamped(102, "Delta (ns) t0:", -1, FK::None)}},
        {FieldFamilyId::Setpoint,
         "txtSetpointValue",
         "Detector",
         "txtSetpointValue_Validate",
         "txtSetpointValue_KeyUp",
         "txtSetpointValue_MouseDown",
         {notRamped(0, "Acq Hold Off (ns)", 180, FK::Full)}},
    };
}

} // namespace

const FamilyElement* FieldFamily::element(int16_t index) const {
    for (const FamilyElement& e : elements)
        if (e.index == index)
            return &e;
    return nullptr;
}

const std::vector<FieldFamily>& fieldFamilies() {
    static const std::vector<FieldFamily> families = makeFamilies();
    return families;
}

const FieldFamily& fieldFamily(FieldFamilyId id) {
    for (const FieldFamily& family : fieldFamilies())
        if (family.id == id)
            return family;
    throw std::out_of_range("no setpoint field family of that id");
}
