// The ion source: the combo of the sources the instrument may carry (item
// data the source code), reading and setting its selection, the Source
// tab's rows, frames and sub-mode controls per source, the capillary-voltage
// parameter of each source, the Corona caption by polarity, the Ref
// Nebulizer fields and the captions and units the tab takes from the driver.
// Choosing a source changes only the page; the General page writes it.
#include "methodAccess/pageAccess.h"
#include "scanPages/scanSourceControls.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "sourcePage/sourcePage.h"

namespace {

using namespace pages;

Control* sourceMember(Form& form, const char* member, int32_t row) {
    return form.find(controlArrayName(member, row));
}

Control& sourceControl(Form& form, const char* member, int32_t row) {
    return form.get<Control>(controlArrayName(member, row));
}

} // namespace

void AcqPages::AddIonSourceName(int32_t ionSource) {
    form().get<ComboBox>(ctl::comboIonSource)
        .addItem(GetFullSourceTypeStringFromEnum(ionSource), ionSource, -1);
}

void AcqPages::InitIonSourceNames() {
    pageRoutine(state(), "InitIonSourceNames", [&](const TraceObj&) {
        form().get<ComboBox>(ctl::comboIonSource).clear();
        AddIonSourceName(InstrumentIonSource_ESI);
        AddIonSourceName(InstrumentIonSource_DualESI);
        if (ThisInstrumentModelAllowsVortalineTechnology(state())) {
            AddIonSourceName(InstrumentIonSource_XESI);
            AddIonSourceName(InstrumentIonSource_DualVRQ);
        }
        for (int32_t code :
             {InstrumentIonSource_Dravelle, InstrumentIonSource_APCI, InstrumentIonSource_APPI,
              InstrumentIonSource_Multimode, InstrumentIonSource_nanoESI,
              InstrumentIonSource_DualnanoESI, InstrumentIonSource_MALDI,
              InstrumentIonSource_GCAPCI})
            AddIonSourceName(code);
    });
}

int32_t AcqPages::GetSelectedIonSource() {
    const ComboBox& combo = form().get<ComboBox>(ctl::comboIonSource);
    const int index = combo.listIndex();
    if (index >= 0 && index < combo.listCount())
        return combo.itemData(index);
    return InstrumentIonSource_Unknown;
}

void AcqPages::SetIonSource(int32_t ionSource) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "SetIonSource");
    ComboBox& combo = form().get<ComboBox>(ctl::comboIonSource);
    for (int i = 0; i < combo.listCount(); ++i) {
        if (combo.itemData(i) != ionSource)
            continue;
        if (combo.listIndex() != i) {
            // The combo's own Click is left out: the handling below runs once.
            settingIonSource_ = true;
            combo.setListIndex(i);
            settingIonSource_ = false;
        }
        IonSourceCombo_Click();
        return;
    }
    combo.setListIndex(-1);
}

int32_t AcqPages::GetVCapParmIndex(int32_t ionSource) {
    const char* name = "VCapES";
    switch (ionSource) {
    case InstrumentIonSource_Dravelle:
        name = "VCapChip";
        break;
    case InstrumentIonSource_nanoESI:
    case InstrumentIonSource_DualnanoESI:
        name = "VCapMicroES";
        break;
    case InstrumentIonSource_MALDI:
        name = "VCapMALDI";
        break;
    case InstrumentIonSource_Multimode:
        name = "VCapMultimode";
        break;
    case InstrumentIonSource_APCI:
        name = "VCapAPCI";
        break;
    case InstrumentIonSource_APPI:
        name = "VCapAPPI";
        break;
    case InstrumentIonSource_XESI:
    case InstrumentIonSource_DualVRQ:
        name = "VCapXESI";
        break;
    case InstrumentIonSource_GCAPCI:
        name = "VCapGCAPCI";
        break;
    default: // Unknown, ESI, Dual ESI
        break;
    }
    return pages::setpointIndex(state(), name);
}

void AcqPages::SetCoronaLabel() {
    sourceControl(form(), ctl::kSourceCaption, srcpage::kRowCorona)
        .setCaption(label(state(), positivePolarity() ? "CoronaPositive" : "CoronaNegative"));
}

void AcqPages::ShowSourceFields(int32_t row, bool visible) {
    for (const char* member : {ctl::kSourceCaption, ctl::kSourceActualName, ctl::kSourceBox,
                               ctl::kSourceUnits, ctl::kSourceActual, ctl::kSourceActualUnits}) {
        if (Control* control = sourceMember(form(), member, row))
            control->setVisible(visible);
    }
}

void AcqPages::ShowRefNebulizerFields(bool show) {
    for (const char* member : {ctl::lblRefMassName, ctl::lblRefMassUnit, ctl::txtRefMass})
        form().get<Control>(controlArrayName(member, 5)).setVisible(show);
}

void AcqPages::IonSourceCombo_Click() {
    pageHandler(state(), "IonSourceCombo_Click", [&](const TraceObj&) {
        EditorThreadState& s = state();
        pages::markChanged(s);
        UpdateUISourceSetPoints();
        const int32_t source = GetSelectedIonSource();
        const bool refNebulizer = ThisIsAQTOF(s) || (ThisIsATOF(s) && ThisIsAHalvikTOF(s));
        ShowRefNebulizerFields(false);

        const std::string name = form().get<ComboBox>(ctl::comboIonSource).text();
        form().get<Label>(ctl::lblIonSource).setCaption(name);
        form().get<Frame>(ctl::fraSource1).setCaption(name + " (Seg)");
        form().get<Frame>(ctl::fraSource2).setCaption(name + " (Expt)");

        for (const char* name : {ctl::comboMultimodeSource, ctl::fraMMSource, ctl::chkAPPIUVLamp})
            form().get<Control>(name).setVisible(false);
        for (int32_t row : {1, 3, 11, 12, 13, 5, 10})
            ShowSourceFields(row, false);

        const auto show = [&](std::initializer_list<int32_t> rows) {
            for (int32_t row : rows)
                ShowSourceFields(row, true);
        };
        switch (source) {
        case InstrumentIonSource_Unknown:
        case InstrumentIonSource_ESI:
            show({3});
            break;
        case InstrumentIonSource_Multimode:
            SetCoronaLabel();
            form().get<Control>(ctl::comboMultimodeSource).setVisible(true);
            form().get<Control>(ctl::fraMMSource).setVisible(true);
            show({3, 10});
            ComboMMSources_Click();
            break;
        case InstrumentIonSource_DualESI:
            show({3});
            ShowRefNebulizerFields(refNebulizer);
            break;
        case InstrumentIonSource_DualnanoESI:
            ShowRefNebulizerFields(refNebulizer);
            break;
        case InstrumentIonSource_APCI:
            show({1, 3, 5});
            SetCoronaLabel();
            break;
        case InstrumentIonSource_APPI:
            show({1, 3});
            form().get<Control>(ctl::chkAPPIUVLamp).setVisible(true);
            break;
        case InstrumentIonSource_XESI:
        case InstrumentIonSource_DualVRQ:
            show({3, 11, 12, 13});
            break;
        case InstrumentIonSource_GCAPCI:
            show({5});
            SetCoronaLabel();
            break;
        default: // Dravelle, nanoESI, MALDI
            break;
        }
        CommonArea_IsValid();
    });
}

void AcqPages::IonSourceCombo_Change() {
    IonSourceCombo_Click();
    pages::markChanged(state());
}

void AcqPages::IonSourceCombo_KeyPress(int16_t& key) {
    keyHandler("IonSourceCombo_KeyPress", [&] { raiseKeyPress(key); });
}

void AcqPages::ComboMMSources_Click() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ComboMMSources_Click");
    EditorThreadState& s = state();
    pages::markChanged(s);
    const std::string mode = form().get<ComboBox>(ctl::comboMultimodeSource).text();
    const bool esi = mode == "ESI";
    if (!esi && mode != "APCI" && mode != "Mixed")
        return;
    ShowSourceFields(1, true);
    ShowSourceFields(5, !esi);
    ShowSourceFields(3, true);
    ShowSourceFields(10, mode != "APCI");
    // The start-up sets the sub-mode before any driver is bound: the layout
    // follows it, and the values come with the first load.
    if (!s.g_QvlMSSetpoints)
        return;
    showSetpoint(srcpage::kRowVaporizer, srcpage::kSlotVaporizer);
    if (!esi)
        showCorona(true);
}

void AcqPages::InitUISourceLabels() {
    pageRoutine(state(), "InitUISourceLabels", [&](const TraceObj&) {
        EditorThreadState& s = state();
        const auto group = [&](std::initializer_list<std::pair<int32_t, const char*>> rows,
                               int32_t suffixRow) {
            for (const auto& [row, name] : rows) {
                const std::string caption = label(s, name);
                sourceControl(form(), ctl::kSourceCaption, row)
                    .setCaption(row == suffixRow ? caption + " (Expt)" : caption);
            }
            for (const auto& [row, name] : rows)
                sourceControl(form(), ctl::kSourceUnits, row).setCaption(units(s, name));
        };
        group({{0, "GasTemp"},
               {1, "VaporAPCI"},
               {2, "DryingGas"},
               {3, "NebPres"},
               {4, "VCapES"},
               {5, "CoronaPositive"}},
              -1);
        group({{11, "SheathGasTempTune"}, {12, "SheathGasFlowTune"}, {13, "NozzleVoltageTune"}},
              13);
        group({{6, "Fragment"}, {7, "Skim1"}, {8, "OctPeak"}, {14, "CollEnergy"}}, -1);
        if (control_.m_bIonFunnelOption) {
            for (const char* member : {ctl::kSourceCaption, ctl::kSourceBox, ctl::kSourceUnits})
                sourceControl(form(), member, 7).setEnabled(false);
        }
        const std::pair<int32_t, const char*> actuals[] = {
            {0, "GasTemp"}, {1, "Vapor"},     {2, "DryingGas"}, {3, "NebPres"},
            {4, "CapCur"},  {5, "CoronaVol"}, {9, "ChamCur"}};
        for (const auto& [row, name] : actuals)
            sourceControl(form(), ctl::kSourceActualUnits, row).setCaption(actualUnits(s, name));
        for (const auto& [row, name] : {std::pair{4, "CapCur"}, std::pair{5, "CoronaVol"},
                                        std::pair{9, "ChamCur"}})
            sourceControl(form(), ctl::kSourceActualName, row).setCaption(actualLabel(s, name));
    });
}
