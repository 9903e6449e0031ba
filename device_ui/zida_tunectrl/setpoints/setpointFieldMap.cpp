// The rows of the setpoint field map (setpointFieldMap.h).
#include "setpoints/setpointFieldMap.h"

namespace {

using R = ByIndexRule;
using C = FieldCondition;
using W = WriteKind;

std::vector<SetpointFieldRow> makeRows() {
    return {
        {{148}, "txtCollisionEnergy", "Collision Energy"},
        {{97}, "txtSource(0)", "Gas Temp."},
        {{123, 124}, "txtSource(1)", "Vaporizer", R::Value, C::VaporizerSource, C::VaporizerSource},
        {{99}, "txtSource(2)", "Drying Gas"},
        {{100}, "txtSource(3)", "Nebulizer"},
        {{104, 105, 106, 107, 116, 121, 165}, "txtSource(4)", "Capillary"},
        {{4, 5}, "txtSource(5)", "Corona", R::Value, C::CoronaSource, C::CoronaSource},
        {{143}, "txtSource(8)", "Charging", R::Value, C::Multimode, C::Multimode, W::Long},
        {{169}, "txtSource(10)", "Sheath Gas Temp", R::Driver},
        {{167}, "txtSource(11)", "Sheath Gas Flow", R::Driver},
        {{171}, "txtSource(12)", "Nozzle Voltage", R::Driver, C::Always, C::Always, W::Long},
        {{187}, "txtFunnelValue(0)", "Funnel DC", R::Driver},
        {{188}, "txtFunnelValue(1)", "Funnel Voltage Drop", R::Driver},
        {{190}, "txtFunnelValue(2)", "RF Voltage", R::Driver},
        {{189}, "txtFunnelValue(3)", "Funnel Voltage Drop", R::Driver},
        {{191}, "txtFunnelValue(4)", "RF Voltage", R::Driver},
        {{101}, "txtOptics1Value(0)", "Fragmentor"},
        {{102}, "txtOptics1Value(1)", "Skimmer"},
        {{103}, "txtOptics1Value(2)", "OCT RFV"},
        {{51}, "txtOptics1Value(3)", "OCT DC1"},
        {{77}, "txtOptics1Value(4)", "Lens1"},
        {{70}, "txtOptics1Value(5)", "Lens2DC"},
        {{90}, "txtOptics1Value(6)", "Lens2RF V"},
        {{91}, "txtOptics1Value(7)", "Lens2 phase"},
        {{200},
         "chkLens2RFTableEnable",
         "Enable Dynamic Lens 2 RF",
         R::CheckState,
         C::Always,
         C::Never,
         W::None},
        {{199},
         "chkLens2DCTableEnable",
         "Enable Dynamic Lens 2 DC",
         R::CheckState,
         C::Always,
         C::Never,
         W::None},
        {{115}, "cmbSelectPeakWidth", "Peak Width", R::PeakWidth, C::Never, C::Always, W::Special},
        {{83}, "txtMS1Value(1)", "QuadAMU"},
        {{82}, "txtMS1Value(2)", "DC"},
        {{53}, "txtMS1Value(3)", "PostFilter"},
        {{80}, "txtMS1Value(4)", "Width Gain", R::QuadElement, C::Always, C::Always, W::Special},
        {{81}, "txtMS1Value(5)", "Width Offset", R::QuadElement, C::Always, C::Always, W::Special},
        {{78}, "txtMS1Value(6)", "Mass Gain", R::QuadElement, C::Always, C::Always, W::Special},
        {{79}, "txtMS1Value(7)", "Mass Offset", R::QuadElement, C::Always, C::Always, W::Special},
        {{92}, "txtCellValue(0)", "RF"},
        {{50}, "txtCellValue(1)", "DC"},
        {{85}, "txtCellValue(2)", "dV"},
        {{86}, "txtCellValue(4)", "Cell Entrance"},
        {{84}, "txtCellValue(5)", "Cell Exit"},
        {{95}, "txtCellValue(6)", "DAC"},
        {{},
         "optSelectedGas",
         "Collision Cell Gas",
         R::RefreshAll,
         C::Always,
         C::Always,
         W::Special},
        {{175}, "txtCellValue(8)", "[Hex2DC]", R::Value, C::HasIBC, C::HasIBC},
        {{176}, "txtCellValue(9)", "[Hex2RF]", R::Value, C::HasIBC, C::HasIBC},
        {{177}, "txtCellValue(10)", "[Hex2dV]", R::Value, C::HasIBC, C::HasIBC},
        {{52}, "txtOptics2Value(0)", "Oct2 DC"},
        {{54}, "txtOptics2Value(1)", "Ion Focus"},
        {{56}, "txtOptics2Value(2)", "Horiz Q"},
        {{57}, "txtOptics2Value(3)", "Vert Q"},
        {{58}, "txtOptics2Value(4)", "Top Slit"},
        {{59}, "txtOptics2Value(5)", "Bot Slit"},
        {{60}, "txtOptics2Value(6)", "Slicer", R::Value, C::WithoutHVSlits, C::WithoutHVSlits},
        {{93}, "txtOptics2Value(7)", "Oct2 RF"},
        {{178}, "txtOptics2Value(8)", "[Hex3DC]", R::Value, C::HasIBC, C::HasIBC},
        {{179}, "txtOptics2Value(9)", "[ExtractorDC]", R::Value, C::HasIBC, C::HasIBC},
        {{193}, "txtOptics2Value(11)", "Lens 3", R::Value, C::WithHVSlits, C::WithHVSlits},
        {{}, "txtMidSlit", "", R::RefreshAll, C::WithHVSlits, C::WithHVSlits},
        {{}, "txtSlitExit", "", R::RefreshAll, C::WithHVSlits, C::WithHVSlits},
        {{201}, "txtMS2Value(9)", "Pusher Offset", R::Pusher, C::PusherVisible, C::PusherVisible},
        {{63}, "txtMS2Value(0)", "Pusher"},
        {{64}, "txtMS2Value(1)", "Puller"},
        {{65}, "txtMS2Value(2)", "Puller Offset"},
        {{62}, "txtMS2Value(3)", "Acc Focus"},
        {{61}, "txtMS2Value(4)", "Mirror Front"},
        {{66}, "txtMS2Value(5)", "Mirror Mid"},
        {{67}, "txtMS2Value(6)", "Mirror Back"},
        {{180},
         "txtSetpointValue(0)",
         "Acq Hold Off (ns)",
         R::Value,
         C::Always,
         C::Always,
         W::Long},
        // The transients setpoint of the current sampling rate (127, 160 or 161).
        {{},
         "txtAdvancedMS2Value(0)",
         "Transients/Spectrum",
         R::Transients,
         C::Always,
         C::Always,
         W::Special},
        {{10},
         "txtAdvancedMS2Value(1)",
         "Length of Transients",
         R::Driver10,
         C::Always,
         C::Never,
         W::None},
        {{135, 136},
         "txtAdvancedMS2Value(2)",
         "Min Range",
         R::Range,
         C::Always,
         C::Always,
         W::Special},
        {{68}, "txtDetectorValue(0)", "MCP"},
        {{75}, "txtDetectorValue(1)", "PMT"},
        {{74}, "txtDetectorValue(2)", "Amp Offset"},
        {{152}, "txtDetectorValue(100)", "Low Amp Offset"},
        {{153}, "txtDetectorValue(101)", "Abundance Ratio:", R::Format3},
        {{151}, "txtDetectorValue(102)", "Delta (ns) t0:", R::Format6},
        {{37}, "txtTuneFileName", "Tune File:", R::TuneFile, C::Always, C::Never, W::None},
    };
}

} // namespace

const std::vector<SetpointFieldRow>& setpointFieldMap() {
    static const std::vector<SetpointFieldRow> rows = makeRows();
    return rows;
}

const SetpointFieldRow* fieldRowForIndex(int32_t index) {
    for (const SetpointFieldRow& row : setpointFieldMap()) {
        for (int32_t listed : row.byIndex) {
            if (listed == index)
                return &row;
        }
    }
    return nullptr;
}
