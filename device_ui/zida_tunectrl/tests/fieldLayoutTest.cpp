// The setpoint pages by instrument model, the panel initialised over the
// simulated driver of each: the labels the driver gives (compressor and HV
// slit rows only where the instrument has them, the vacuum rows of a TOF-only
// and a neither-type instrument, the pages without a step, an empty driver
// text), and the places and visibility of the Cell and Optics 2 fields, the
// tabs and the options, asserted from the arrangement tables.
#include <map>

#include "describedSetpoints.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace fieldLayoutTest {

struct Instrument {
    const char* name;
    std::optional<std::string> model;
    bool qtof = true;
    bool ionFunnel = false;
    // The TOF-only and the neither-type instruments are made by the
    // engineering overrides, which answer every hardware test from the
    // preferences (no Oct2 DC, compressor, slits or 160 cm tube).
    bool neither = false;
};
void PrintTo(const Instrument& instrument, std::ostream* os) {
    *os << instrument.name;
}

const Instrument kR4807A{"R4807A", std::string("R4807A")};
const Instrument kR4806{"R4806", std::string("R4806A")};
const Instrument kOct2DC{"R4702A_funnel", std::string("R4702A"), true, true};
const Instrument kTOFOnly{"TOF_only", std::string("R4702A"), false};
const Instrument kNeither{"neither", std::string("R4702A"), true, false, true};

std::string configurationFile(const TempFolder& folder, bool ionFunnel) {
    std::string text = readWholeFile(QTOF_SHIPPED_MS_CONFIGURATION);
    if (ionFunnel)
        text.insert(text.find("</MSOptions>"), "<MSOption name=\"IonFunnel\"/>\n    ");
    const std::string path = folder.file("qvlmsconfiguration.xml");
    writeWholeFile(path, text);
    return path;
}

SimulatedInstrumentOptions optionsOf(const Instrument& instrument) {
    SimulatedInstrumentOptions options;
    options.model = instrument.model;
    options.qtof = instrument.qtof;
    return options;
}

class FieldLayoutTest : public TunePanelTest, public ::testing::WithParamInterface<Instrument> {
  protected:
    FieldLayoutTest()
        : configuration_("QTOF_MS_CONFIGURATION",
                         configurationFile(configurationFolder_, GetParam().ionFunnel).c_str()),
          driver(optionsOf(GetParam()), &time_.clock()) {
        EXPECT_EQ(driver.status(), S_OK);
        // The panel initialises as it is created.
        Preferences preferences = {{"RunTuneUIInTellurbeckApp", "No"}};
        if (GetParam().neither || !GetParam().qtof) {
            preferences["UseRnDInstrComponentFlagOverrides"] = "Yes";
            preferences["RnDOverride_ThisInstrIsZIDA"] = "No";
            preferences["RnDOverride_ThisInstrIsTOF"] = GetParam().qtof ? "No" : "Yes";
        }
        writePreferences(preferences);
        panel = createPanel();
    }
    Control& control(const std::string& name) { return panel->form.get<Control>(name); }
    std::string caption(const std::string& name) { return panel->form.get<Label>(name).caption(); }
    std::string setpointText(int32_t index, bool units) {
        Bstr text;
        auto setpoints = driver.as<IQvlMSSetpoints>();
        EXPECT_EQ(units ? setpoints->SetpointUnits(index, &text)
                        : setpoints->SetpointLabel(index, &text),
                  S_OK);
        return text.str();
    }
    std::string actualText(int32_t index, bool units) {
        Bstr text;
        auto actuals = driver.as<IQvlMSActuals>();
        EXPECT_EQ(units ? actuals->ActualUnits(index, &text) : actuals->ActualLabel(index, &text),
                  S_OK);
        return text.str();
    }
    bool tabShown(int key) {
        TabStrip& pages = panel->form.get<TabStrip>("SSActiveTabs2");
        return pages.tabVisible(pages.findTabByKey(key));
    }

    TempFolder configurationFolder_;
    ScopedSetting configuration_;
    SimulatedDriver driver;
    ComPtr<zida_tunecntrl> panel;
};

// A field's three controls: name label (left, top, width), box (left,
// top), units label (left, top), and whether the field shows.
struct Place {
    int nameLeft, nameTop, nameWidth, boxLeft, boxTop, unitsLeft, unitsTop;
    bool shown;
    bool operator==(const Place&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Place& p) {
    return os << "{" << p.nameLeft << "," << p.nameTop << " w" << p.nameWidth << "; " << p.boxLeft
              << "," << p.boxTop << "; " << p.unitsLeft << "," << p.unitsTop << "; "
              << (p.shown ? "shown" : "hidden") << "}";
}

Place placeOf(zida_tunecntrl& panel, const char* names, const char* boxes, const char* units,
              int index) {
    const std::string i = "(" + std::to_string(index) + ")";
    const Control& name = panel.form.get<Control>(names + i);
    const Control& box = panel.form.get<Control>(boxes + i);
    const Control& unit = panel.form.get<Control>(units + i);
    EXPECT_EQ(name.visible(), box.visible()) << boxes << i;
    EXPECT_EQ(unit.visible(), box.visible()) << boxes << i;
    return {name.left(), name.top(),  name.width(), box.left(),
            box.top(),   unit.left(), unit.top(),   box.visible()};
}

TEST_P(FieldLayoutTest, TheCellAndOptics2FieldsStandWhereTheInstrumentPutsThem) {
    ASSERT_TRUE(panel);
    const std::string model = GetParam().name;
    const bool compressor = model == "R4807A";
    const bool slits = compressor || model == "R4806";
    const bool oct2 = model == "R4702A_funnel";
    // Cell, compressor arrangement or form places.
    std::map<int, Place> cell;
    if (compressor) {
        cell = {{4, {2400, 420, 975, 3480, 360, 4320, 420, true}},
                {0, {2400, 900, 975, 3480, 840, 4320, 900, true}},
                {1, {2400, 1380, 975, 3480, 1320, 4320, 1380, true}},
                {2, {2400, 1860, 975, 3480, 1800, 4320, 1860, true}},
                {8, {4800, 420, 1005, 5880, 360, 6720, 420, true}},
                {9, {4800, 900, 1005, 5880, 840, 6720, 900, true}},
                {10, {4800, 1380, 1005, 5880, 1320, 6720, 1380, true}},
                {5, {4440, 1020, 1335, 6000, 960, 6840, 1020, false}}};
    } else {
        cell = {{4, {4440, 540, 1335, 6000, 480, 6840, 540, true}},
                {0, {2280, 540, 855, 3240, 480, 4080, 540, true}},
                {1, {2280, 1260, 855, 3240, 1200, 4080, 1260, true}},
                {2, {2280, 1980, 855, 3240, 1920, 4080, 1980, true}},
                {8, {4440, 1560, 1455, 6000, 1560, 6840, 1620, false}},
                {9, {4440, 1980, 1455, 6000, 1920, 6840, 1980, false}},
                {10, {4440, 2340, 1455, 6000, 2280, 6840, 2340, false}},
                {5, {4440, 1020, 1335, 6000, 960, 6840, 1020, true}}};
    }
    for (const auto& [index, place] : cell)
        EXPECT_EQ(placeOf(*panel, "lblCellName", "txtCellValue", "lblCellUnits", index), place)
            << "Cell " << index;
    // Optics 2 (name widths 1095 throughout).
    std::map<int, Place> optics2;
    if (compressor) {
        optics2 = {{4, {2640, 300, 1095, 3840, 240, 4680, 300, true}},
                   {5, {2640, 660, 1095, 3840, 600, 4680, 660, true}},
                   {6, {2640, 1020, 1095, 3840, 960, 4680, 1020, false}},
                   {8, {240, 300, 1095, 1440, 240, 2280, 300, true}},
                   {1, {240, 660, 1095, 1440, 600, 2280, 660, true}},
                   {9, {240, 1020, 1095, 1440, 960, 2280, 1020, true}},
                   // The slicer lens in the Slicer's place.
                   {11, {2640, 1020, 1095, 3840, 960, 4680, 1020, true}},
                   {2, {240, 660, 1095, 1440, 600, 2280, 660, false}},
                   {3, {2640, 660, 1095, 3840, 600, 4680, 660, false}},
                   {0, {240, 300, 1095, 1440, 240, 2280, 300, false}},
                   {7, {2640, 300, 1095, 3840, 240, 4680, 300, false}}};
    } else {
        optics2 = {{4, {2640, 1020, 1095, 3840, 960, 4680, 1020, true}},
                   {5, {2640, 1380, 1095, 3840, 1320, 4680, 1380, true}},
                   {6, {240, 1380, 1095, 1440, 1320, 2280, 1380, !slits}},
                   {8, {240, 1740, 1095, 1440, 1680, 2280, 1740, false}},
                   {1, {240, 1020, 1095, 1440, 960, 2280, 1020, true}},
                   {9, {2640, 1740, 1095, 3840, 1680, 4680, 1740, false}},
                   // With HV slits the slicer lens where the Slicer stood (not
                   // over Top Slit), else its hidden form place.
                   {11, slits ? Place{240, 1380, 1095, 1440, 1320, 2280, 1380, true}
                              : Place{960, 120, 1095, 2160, 120, 3000, 120, false}},
                   {2, {240, 660, 1095, 1440, 600, 2280, 660, true}},
                   {3, {2640, 660, 1095, 3840, 600, 4680, 660, true}},
                   {0, {240, 300, 1095, 1440, 240, 2280, 300, oct2}},
                   {7, {2640, 300, 1095, 3840, 240, 4680, 300, oct2}}};
    }
    for (const auto& [index, place] : optics2)
        EXPECT_EQ(placeOf(*panel, "lblOptics2Name", "txtOptics2Value", "lblOptics2Units", index),
                  place)
            << "Optics 2 " << index;
    // Cell names 8 to 10: the driver's labels replaced the placeholders.
    if (compressor) {
        for (int index : {8, 9, 10})
            EXPECT_EQ(caption("lblCellName(" + std::to_string(index) + ")"),
                      setpointText(175 + index - 8, false));
    }
}

TEST_P(FieldLayoutTest, TheTabsOptionsAndReadoutsFollowTheInstrument) {
    ASSERT_TRUE(panel);
    const std::string model = GetParam().name;
    const bool tofOnly = model == "TOF_only";
    const bool qtof = !tofOnly && model != "neither";
    const bool is160 = model == "R4807A";
    const bool slits = is160 || model == "R4806";
    const bool funnel = GetParam().ionFunnel;
    EXPECT_EQ(tabShown(8), funnel);
    EXPECT_EQ(control("txtOptics1Value(1)").visible(), !funnel);
    EXPECT_EQ(control("chkDisableAbImmuneCalibration").visible(), qtof);
    EXPECT_EQ(control("chkAdjustAbundancesEnable").visible(), model != "R4807A");
    EXPECT_EQ(control("lblSlicerMode").visible(), slits);
    EXPECT_EQ(control("optSlicerPosition(0)").visible(), slits);
    EXPECT_EQ(control("optSlicerPosition(1)").visible(), slits);
    // The 160 cm tube shows its 1 GHz option only while the driver runs at 1 GHz.
    EXPECT_EQ(control("optAdv4GHzInstrumentState(3)").visible(),
              !is160 || panel->m_SamplingRate == 1);
    EXPECT_EQ(control("optAdv4GHzInstrumentState(4)").visible(), is160);
    EXPECT_EQ(control("txtDetectorValue(1)").visible(), !is160);
    EXPECT_EQ(control("lblDetectorName(1)").visible(), !is160);
    // A TOF-only instrument: no quadrupole, cell, lens 1 and 2, collision
    // energy, quadrupole temperature, TOF row 9 or second turbo pump.
    EXPECT_EQ(tabShown(2), !tofOnly);
    EXPECT_EQ(tabShown(3), !tofOnly);
    for (int index : {4, 5, 6})
        EXPECT_EQ(control("txtOptics1Value(" + std::to_string(index) + ")").visible(), !tofOnly);
    EXPECT_EQ(control("lblOptics1Name(7)").visible(), !tofOnly);
    for (const char* name :
         {"lblEnergyName", "txtCollisionEnergy", "lblEnergyUnits", "lblDiagnosticValue(8)",
          "lblDiagnosticUnit(8)", "lblDiagnosticName(9)", "lblDiagnosticValue(4)",
          "lblDiagnosticUnit(5)"})
        EXPECT_EQ(control(name).visible(), !tofOnly) << name;
    EXPECT_TRUE(control("Label9").visible());
    EXPECT_EQ(caption("Label9"), "Quad Temp");

    // The vacuum labels: the TOF vacuum at 1 from actual 5 on a TOF-only
    // instrument (9 untouched), else at 9 from 38; 1 from 5 on a Q-TOF only.
    if (tofOnly) {
        EXPECT_EQ(caption("lblDiagnosticName(1)"), actualText(5, false));
        EXPECT_EQ(caption("lblDiagnosticUnit(1)"), actualText(5, true));
        EXPECT_EQ(caption("lblDiagnosticName(9)"), "TOF Vac (T)");
        EXPECT_EQ(caption("lblDiagnosticUnit(9)"), "V");
    } else {
        EXPECT_EQ(caption("lblDiagnosticName(9)"), actualText(38, false));
        EXPECT_EQ(caption("lblDiagnosticUnit(9)"), actualText(38, true));
        EXPECT_EQ(caption("lblDiagnosticName(1)"), qtof ? actualText(5, false) : "Quad Vac (T)");
        EXPECT_EQ(caption("lblDiagnosticUnit(1)"), qtof ? actualText(5, true) : "V");
    }
    EXPECT_EQ(caption("lblDiagnosticName(4)"), actualText(10, false));
    EXPECT_EQ(caption("lblDiagnosticUnit(8)"), actualText(36, true));
    EXPECT_EQ(panel->form.find("lblDiagnosticName(8)"), nullptr); // Label9 names it
}

INSTANTIATE_TEST_SUITE_P(Models, FieldLayoutTest,
                         ::testing::Values(kR4807A, kR4806, kOct2DC, kTOFOnly, kNeither),
                         [](const auto& info) { return std::string(info.param.name); });

class FieldLabelsTest : public FieldLayoutTest {};

TEST_P(FieldLabelsTest, ThePagesShowTheDriversLabelsWhereTheInstrumentHasTheField) {
    ASSERT_TRUE(panel);
    const bool compressor = std::string(GetParam().name) == "R4807A";
    const bool slits = compressor || std::string(GetParam().name) == "R4806";
    const std::pair<const char*, int32_t> always[] = {
        {"lblOptics1Name(0)", 101}, {"lblOptics1Name(7)", 91}, {"lblMS1Name(1)", 83},
        {"lblMS1Name(7)", 79},      {"lblCellName(0)", 92},    {"lblCellName(5)", 84},
        {"lblOptics2Name(6)", 60},  {"lblDetectorName(2)", 74}};
    for (const auto& [label, setpoint] : always)
        EXPECT_EQ(caption(label), setpointText(setpoint, false)) << label;
    EXPECT_EQ(caption("lblCellUnits(6)"), setpointText(95, true));
    EXPECT_EQ(caption("lblMS1Units(1)"), setpointText(83, true));
    const std::pair<const char*, const char*> placeholders[] = {
        {"lblCellName(8)", "[Hex2DC]"},
        {"lblCellName(9)", "[Hex2RF]"},
        {"lblCellName(10)", "[Hex2dV]"},
        {"lblOptics2Name(8)", "[Hex3DC]"},
        {"lblOptics2Name(9)", "[ExtractorDC]"}};
    for (size_t i = 0; i < std::size(placeholders); ++i) {
        const auto& [label, form] = placeholders[i];
        const int32_t setpoint = 175 + static_cast<int32_t>(i);
        EXPECT_EQ(caption(label), compressor ? setpointText(setpoint, false) : form) << label;
    }
    EXPECT_EQ(caption("lblOptics2Name(11)"), slits ? setpointText(193, false) : "Lens 3");
    // The TOF and Funnel pages keep the form's captions.
    EXPECT_EQ(caption("lblMS2Name(0)"), "Pusher");
    EXPECT_EQ(caption("lblMS2Units(6)"), "V");
    EXPECT_EQ(caption("lblFunnelName(0)"), "Funnel DC");
    // The source labels from the driver.
    EXPECT_EQ(caption("lblSourceName(0)"), setpointText(97, false));
    EXPECT_EQ(caption("lblSourceName(6)"), actualText(7, false));
    EXPECT_EQ(caption("lblSourceUnits(7)"), actualText(6, true));

    // An empty driver text is an empty caption.
    ComPtr<DescribedSetpoints> described =
        makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
    (*described)[92].label = "";
    ASSERT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
    panel->InitCellLabels();
    EXPECT_EQ(caption("lblCellName(0)"), "");
}

INSTANTIATE_TEST_SUITE_P(Models, FieldLabelsTest, ::testing::Values(kR4807A, kR4806, kOct2DC),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace fieldLayoutTest
