// The setpoint pages by instrument: the labels the driver gives the fields
// and the vacuum readouts, the two rearrangements of the Cell and Optics 2
// fields (ion beam compressor, HV slits), and which fields, tabs and options
// the instrument shows. All run once, while the panel initialises; positions
// are twips in the frame that holds the page's fields (Frame9, Frame5(2)).
#include "zida_tunecntrl.h"

#include <array>
#include <initializer_list>
#include <map>
#include <string>

#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t eTOFVacGauge = 38;
constexpr int32_t eQuadVacGauge = 5;

// Actuals of the vacuum readout.
constexpr int32_t eRoughVac = 4;
constexpr int32_t eTurbo1Spd = 9;
constexpr int32_t eTurbo2Spd = 10;
constexpr int32_t eTurbo1Pwr = 12;
constexpr int32_t eTurbo2Pwr = 13;
constexpr int32_t eQuadHeaterTemp = 36;

// The setpoint pages' tab keys in SSActiveTabs2.
constexpr int kQuadTab = 2;
constexpr int kCellTab = 3;
constexpr int kFunnelTab = 8;

std::string element(const char* array, int index) {
    return std::string(array) + "(" + std::to_string(index) + ")";
}

} // namespace

// ---- labels

void zida_tunecntrl::InitAllLabels() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitAllLabels");
    InitUISourceLabels();
    trace.TR_PRINT("Done with InitUISourceLabels");
    InitdiagnosticLabels();
    trace.TR_PRINT("Done with InitDiagnosticLabels");
    InitOptics1Labels();
    trace.TR_PRINT("Done with InitOptics1Labels");
    InitMS1Labels();
    InitCellLabels();
    trace.TR_PRINT("Done with InitCellLabels");
    InitOptics2Labels();
    trace.TR_PRINT("Done with InitOptics2Labels");
    InitDetectorLabels();
    trace.TR_PRINT("Done with InitDetectorLabels");
}

// Every name label of the rows first, then every units label: the driver's
// label and units of the row's setpoint, asked at the moment it is set.
void zida_tunecntrl::setSetpointLabels(const char* names, const char* units,
                                       std::initializer_list<SetpointLabelRow> rows) {
    ComPtr<IQvlMSSetpoints> setpoints;
    tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    for (const SetpointLabelRow& row : rows) {
        if (!row.when || row.unitsOnly)
            continue;
        Bstr text;
        tuneCheck(required(setpoints).SetpointLabel(row.setpoint, &text));
        form.get<Label>(element(names, row.index)).setCaption(text.str());
    }
    for (const SetpointLabelRow& row : rows) {
        if (!row.when)
            continue;
        Bstr text;
        tuneCheck(required(setpoints).SetpointUnits(row.setpoint, &text));
        form.get<Label>(element(units, row.index)).setCaption(text.str());
    }
}

void zida_tunecntrl::InitOptics1Labels() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitOptics1Labels");
    setSetpointLabels("lblOptics1Name", "lblOptics1units",
                      {{0, 101}, {1, 102}, {2, 103}, {3, 51}, {4, 77}, {5, 70}, {6, 90}, {7, 91}});
}

void zida_tunecntrl::InitMS1Labels() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitMS1Labels");
    setSetpointLabels("lblMS1Name", "lblMS1Units",
                      {{1, 83}, {2, 82}, {3, 53}, {4, 80}, {5, 81}, {6, 78}, {7, 79}});
}

void zida_tunecntrl::InitCellLabels() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitCellLabels");
    bool ibc = false;
    tuneCheck(required(m_Globals).ThisInstrumentHasAnIBC(&ibc));
    // The gas flow box (6) has a units label only, set last.
    setSetpointLabels("lblCellName", "lblCellUnits",
                      {{0, 92},
                       {1, 50},
                       {2, 85},
                       {4, 86},
                       {5, 84},
                       {8, 175, ibc},
                       {9, 176, ibc},
                       {10, 177, ibc},
                       {6, 95, true, true}});
}

void zida_tunecntrl::InitOptics2Labels() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitOptics2Labels");
    bool ibc = false;
    bool slits = false;
    tuneCheck(required(m_Globals).ThisInstrumentHasAnIBC(&ibc));
    tuneCheck(required(m_Globals).ThisInstrumentHasHVSlitsAndMidSlit(&slits));
    setSetpointLabels("lblOptics2Name", "lblOptics2Units",
                      {{0, 52},
                       {7, 93},
                       {1, 54},
                       {2, 56},
                       {3, 57},
                       {4, 58},
                       {5, 59},
                       {6, 60},
                       {8, 178, ibc},
                       {9, 179, ibc},
                       {11, 193, slits}});
}

void zida_tunecntrl::InitDetectorLabels() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitDetectorLabels");
    setSetpointLabels("lblDetectorName", "lblDetectorUnits", {{0, 68}, {1, 75}, {2, 74}});
}

void zida_tunecntrl::InitdiagnosticLabels() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitdiagnosticLabels");
    trace.TR_PRINT("Top");
    ComPtr<IQvlMSActuals> actuals;
    tuneCheck(required(m_Globals).get_IActuals(actuals.put()));
    auto pass = [&](const char* array, bool units) {
        auto set = [&](int position, int32_t actual) {
            Bstr text;
            tuneCheck(units ? required(actuals).ActualUnits(actual, &text)
                            : required(actuals).ActualLabel(actual, &text));
            form.get<Label>(element(array, position)).setCaption(text.str());
        };
        set(0, eRoughVac);
        bool qtof = false;
        tuneCheck(required(m_Globals).ThisIsAQTOF(&qtof));
        if (qtof)
            set(1, eQuadVacGauge);
        set(must(CInt(GetTOFVacuumLabelIndex())), must(CLng(GetTOFVacuumActualIndex())));
        set(2, eTurbo1Spd);
        set(3, eTurbo1Pwr);
        set(4, eTurbo2Spd);
        set(5, eTurbo2Pwr);
    };
    pass("lblDiagnosticName", false);
    pass("lblDiagnosticUnit", true);
    Bstr text;
    tuneCheck(required(actuals).ActualUnits(eQuadHeaterTemp, &text));
    form.get<Label>("lblDiagnosticUnit(8)").setCaption(text.str());
}

Variant zida_tunecntrl::GetTOFVacuumLabelIndex() {
    bool tof = false;
    tuneCheck(required(m_Globals).ThisIsATOF(&tof));
    return Variant(static_cast<int32_t>(tof ? 1 : 9));
}

Variant zida_tunecntrl::GetTOFVacuumActualIndex() {
    bool tof = false;
    tuneCheck(required(m_Globals).ThisIsATOF(&tof));
    return Variant(static_cast<int32_t>(tof ? eQuadVacGauge : eTOFVacGauge));
}

// ---- layout

// A field's name label, box and units label moved; a width < 0 keeps the
// name label's own.
void zida_tunecntrl::placeField(const char* names, const char* boxes, const char* units, int index,
                                const FieldPlace& place) {
    Control& name = form.get<Control>(element(names, index));
    name.move(place.nameLeft, place.nameTop);
    if (place.nameWidth >= 0)
        name.setWidth(place.nameWidth);
    form.get<Control>(element(boxes, index)).move(place.boxLeft, place.boxTop);
    form.get<Control>(element(units, index)).move(place.unitsLeft, place.unitsTop);
}

void zida_tunecntrl::setFieldVisible(const char* page, int index, bool visible) {
    static const std::map<std::string, std::array<const char*, 3>> kPages = {
        {"Optics1", {"lblOptics1Name", "txtOptics1Value", "lblOptics1units"}},
        {"Cell", {"lblCellName", "txtCellValue", "lblCellUnits"}},
        {"Optics2", {"lblOptics2Name", "txtOptics2Value", "lblOptics2Units"}},
        {"Detector", {"lblDetectorName", "txtDetectorValue", "lblDetectorUnits"}},
        {"Vacuum", {"lblDiagnosticName", "lblDiagnosticValue", "lblDiagnosticUnit"}},
    };
    for (const char* array : kPages.at(page))
        form.get<Control>(element(array, index)).setVisible(visible);
}

void zida_tunecntrl::ArrangeCellFieldsForIBC() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ArrangeCellFieldsForIBC");
    bool ibc = false;
    tuneCheck(required(m_Globals).ThisInstrumentHasAnIBC(&ibc));
    if (!ibc)
        return;
    auto cell = [&](int index, const FieldPlace& place) {
        placeField("lblCellName", "txtCellValue", "lblCellUnits", index, place);
    };
    auto optics2 = [&](int index, const FieldPlace& place) {
        placeField("lblOptics2Name", "txtOptics2Value", "lblOptics2Units", index, place);
    };
    // Two columns: Cell Entrance, RF, DC and dV on the left, the compressor's
    // three on the right.
    cell(4, {2400, 420, 975, 3480, 360, 4320, 420});
    form.get<Control>("lblCellName(4)").setVisible(true);
    cell(0, {2400, 900, 975, 3480, 840, 4320, 900});
    cell(1, {2400, 1380, 975, 3480, 1320, 4320, 1380});
    cell(2, {2400, 1860, 975, 3480, 1800, 4320, 1860});
    const std::pair<int, const char*> placeholders[] = {
        {8, "[Hex 2 DC]"}, {9, "[Hex 2 RF]"}, {10, "[Hex 2 dV]"}};
    int top = 420;
    for (const auto& [index, caption] : placeholders) {
        cell(index, {4800, top, 1005, 5880, top - 60, 6720, top});
        form.get<Label>(element("lblCellName", index)).setCaption(caption);
        top += 480;
    }
    // Optics 2: the slits and the Slicer on the right, the compressor's two
    // and Ion Focus on the left, where Oct2 DC, Oct2 RF and the quadrupole
    // deflectors were.
    optics2(4, {2640, 300, -1, 3840, 240, 4680, 300});
    optics2(5, {2640, 660, -1, 3840, 600, 4680, 660});
    optics2(6, {2640, 1020, -1, 3840, 960, 4680, 1020});
    optics2(8, {240, 300, -1, 1440, 240, 2280, 300});
    optics2(1, {240, 660, -1, 1440, 600, 2280, 660});
    optics2(9, {240, 1020, -1, 1440, 960, 2280, 1020});
}

void zida_tunecntrl::ArrangeOptics2FieldsForHVSlits() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ArrangeOptics2FieldsForHVSlits");
    bool slits = false;
    tuneCheck(required(m_Globals).ThisInstrumentHasHVSlitsAndMidSlit(&slits));
    if (!slits)
        return;
    // The slicer lens takes the place where the Slicer stands, and the
    // Slicer goes: 2640, 1020 after the compressor's arrangement, the
    // Slicer's own form place without it (2640, 1020 is then Top Slit's,
    // whose box the lens would cover).
    const Control& slicerName = form.get<Control>("lblOptics2Name(6)");
    const Control& slicerBox = form.get<Control>("txtOptics2Value(6)");
    const Control& slicerUnits = form.get<Control>("lblOptics2Units(6)");
    placeField("lblOptics2Name", "txtOptics2Value", "lblOptics2Units", 11,
               {slicerName.left(), slicerName.top(), -1, slicerBox.left(), slicerBox.top(),
                slicerUnits.left(), slicerUnits.top()});
    setFieldVisible("Optics2", 6, false);
}

void zida_tunecntrl::InitSetpointTextFieldVisibility() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitSetpointTextFieldVisibility");
    _clsTOFGlobals& globals = required(m_Globals);
    auto fact = [&](HRESULT (_clsTOFGlobals::*test)(bool*)) {
        bool holds = false;
        tuneCheck((globals.*test)(&holds));
        return holds;
    };
    TabStrip& pages = form.get<TabStrip>("SSActiveTabs2");
    auto showTab = [&](int key, bool visible) {
        pages.setTabVisible(pages.findTabByKey(key), visible);
    };
    auto show = [&](const char* name, bool visible) {
        form.get<Control>(name).setVisible(visible);
    };

    // 1. The funnel page replaces the skimmer.
    if (configurationHasIonFunnel()) {
        showTab(kFunnelTab, true);
        setFieldVisible("Optics1", 1, false);
    } else {
        showTab(kFunnelTab, false);
    }
    // 2-3.
    show("chkDisableAbImmuneCalibration", fact(&_clsTOFGlobals::ThisIsAQTOF));
    Bstr model;
    tuneCheck(globals.GetInstrumentModelString(&model));
    show("chkAdjustAbundancesEnable", model.str() != "R4807A");
    // 4. HV slits: the slicer lens and the slicer mode.
    const bool slits = fact(&_clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit);
    setFieldVisible("Optics2", 11, slits);
    show("optAdv4GHzInstrumentState(3)", true);
    show("optAdv4GHzInstrumentState(4)", false);
    show("lblSlicerMode", slits);
    show("optSlicerPosition(1)", slits);
    show("optSlicerPosition(0)", slits);
    // 5. A 160 cm flight tube samples at 2 GHz and has no PMT.
    if (fact(&_clsTOFGlobals::ThisIsA160cmFlightTube)) {
        show("optAdv4GHzInstrumentState(4)", true);
        ShowOneGHzStateOn160cmFlightTube();
        setFieldVisible("Detector", 1, false);
    }
    // 6.
    const bool oct2 = fact(&_clsTOFGlobals::ThisInstrumentHasAnOct2DC);
    setFieldVisible("Optics2", 0, oct2);
    setFieldVisible("Optics2", 7, oct2);
    // 7. The compressor's fields in place of Cell Exit and the deflectors.
    const bool ibc = fact(&_clsTOFGlobals::ThisInstrumentHasAnIBC);
    for (int index : {8, 9, 10})
        setFieldVisible("Cell", index, ibc);
    setFieldVisible("Cell", 5, !ibc);
    setFieldVisible("Optics2", 2, !ibc);
    setFieldVisible("Optics2", 3, !ibc);
    setFieldVisible("Optics2", 8, ibc);
    setFieldVisible("Optics2", 9, ibc);
    // 8. A TOF-only instrument has no quadrupole, cell or second turbo pump.
    if (fact(&_clsTOFGlobals::ThisIsATOF)) {
        for (int index : {4, 5, 6, 7})
            setFieldVisible("Optics1", index, false);
        showTab(kQuadTab, false);
        showTab(kCellTab, false);
        show("lblDiagnosticValue(8)", false);
        show("lblDiagnosticUnit(8)", false);
        for (int index : {9, 4, 5})
            setFieldVisible("Vacuum", index, false);
        show("lblEnergyName", false);
        show("txtCollisionEnergy", false);
        show("lblEnergyUnits", false);
        return;
    }
    // 9.
    if (fact(&_clsTOFGlobals::ThisIsAQTOF))
        setFieldVisible("Optics1", 7, true);
}
