// The service elements against the firmware's block (see serviceParameterMap.h).
#include "serviceParameterMap.h"

#include <algorithm>
#include <cmath>

#include "dataContainer.h"

namespace {

using C = ElementCarry;

constexpr ServiceElement kElements[] = {
    {0, "VCap/VChamber", e_esCap, C::Setpoint, 1.0},
    {1, "DryingGasFlow", e_dryingGas, C::Setpoint, 1.0},
    {2, "NebulizerPressure", e_nebPres, C::Setpoint, 1.0},
    {3, "DryingGasTemp", e_gasTemp, C::Setpoint, 1.0},
    {4, "FragmentorVoltage", e_fragment, C::Setpoint, 1.0},
    {5, "Skimmer1Voltage", e_skim1, C::Setpoint, 1.0},
    {6, "OctopoleDC1Voltage", e_octDC1, C::Setpoint, 1.0},
    {7, "HexapoleDCVoltage", e_skim2, C::Setpoint, 1.0},
    {8, "OctopoleDC2", e_octDC2, C::Setpoint, 1.0},
    {9, "Lens1", e_lens1, C::Setpoint, 1.0},
    {10, "Lens2", e_lens2, C::Setpoint, 1.0},
    {11, "PostFilterDC/Shroud", e_octDC3, C::Setpoint, 1.0},
    {12, "IonFocus", e_ionFocus, C::Setpoint, 1.0},
    {13, "QuadDC1Horz", e_qDC1, C::Setpoint, 1.0},
    {14, "QuadDC2Vert", e_qDC2, C::Setpoint, 1.0},
    {15, "SlitLeft/Top", e_slitLeft, C::Setpoint, 1.0},
    {16, "SlitLeft/Bottom", e_slitRight, C::Setpoint, 1.0},
    {17, "Slicer", e_slicer, C::Setpoint, 1.0},
    {18, "OctopolePeak", e_octpeak, C::Setpoint, 1.0},
    {19, "MassGain", e_zone0, C::Setpoint, 1.0},
    {20, "MassOffset", e_zone15, C::Setpoint, 1.0},
    {21, "AmuGain", e_parm_extra15, C::Setpoint, 1.0},
    {22, "AmuOffset", e_parm_extra16, C::Setpoint, 1.0},
    {23, "QuadDC", e_quaddc, C::Setpoint, 1.0},
    {24, "ZIDAMassDac", e_analyzer, C::Setpoint, 1.0},
    {25, "CollisionCellExit", e_zone2, C::Setpoint, 1.0},
    {26, "DeltaV", e_zone3, C::Setpoint, 1.0},
    {27, "CollisionCellEntrance", e_valve_3, C::Setpoint, 1.0},
    // The quadrupole's MS mode: below 0.1 the firmware holds its DACs at
    // the centre (axis gain and offset 2048, width gain and offset 0).
    {28, "TTIRelay", e_vScint, C::Setpoint, 1.0},
    {29, "PulserVoltage1", e_vPulse1, C::Setpoint, 1.0},
    {30, "PulserVoltage2", e_parm_vPulse2, C::Setpoint, 1.0},
    {31, "PullerOffset", e_v2DC, C::Setpoint, 1.0},
    {32, "VP1", e_vP1, C::Setpoint, 1.0},
    {33, "VLiner", e_vLiner, C::Setpoint, 1.0},
    {34, "VMirror1", e_vM1, C::Setpoint, 1.0},
    {35, "VMirror2", e_vM2, C::Setpoint, 1.0},
    {36, "MCPBack", e_vMcpBack, C::Setpoint, 1.0},
    {38, "PMTVoltage", e_vPMT, C::Setpoint, 1.0},
    {39, "PreAmpOffset", e_preampOffset, C::Setpoint, 1.0},
    {40, "NumberofPoints", e_numberOfPoints, C::Setpoint, 1.0},
    {41, "NumberofTransients", e_numberOfTransients, C::Setpoint, 1.0},
    {42, "RangeStart", e_range_start_segments, C::Setpoint, 1.0},
    {43, "RangeLength", e_range_length_segments, C::Setpoint, 1.0},
    {44, "PulserDelay", e_pulse_delay_segments, C::Setpoint, 1.0},
    {45, "PulserWidth", e_pulse_width_segments, C::Setpoint, 1.0},
    {46, "Lens2RFEnable", e_esl2en, C::Setpoint, 1.0},
    {47, "Lens2RF", e_esl2dc, C::Setpoint, 1.0},
    {48, "Lens2RFPhase", e_esl2ph, C::Setpoint, 1.0},
    {49, "CollisionCellRF", e_rfDrive, C::Setpoint, 1.0},
    {50, "Octopole2RF", e_qdTpDrv, C::Setpoint, 1.0},
    {52, "CCFlow", e_zone5, C::Setpoint, 1.0},
    {53, "VaporizerTemperature", e_vaporizer, C::Setpoint, 1.0},
    {60, "SlicerIndex", e_slicerIndex, C::Setpoint, 1.0},
    {62, "Lens3", e_lens3, C::Setpoint, 1.0},
    {63, "CDSState", e_cds_valve, C::CdsValve, 1.0},
    {64, "StreamSelectionValve", e_msstream_valve, C::Setpoint, 1.0},
    {65, "CCGas", e_zone4, C::Setpoint, 1.0},
    {66, nullptr, e_acquisitionSpeed, C::BinWidth, 1.0},
    {67, "Turbo1Speed", e_turbo1Spd, C::Readback, 1.0},
    {68, "Turbo1Power", e_turbo1Pwr, C::Readback, 1.0},
    {69, "Turbo2Speed", e_turbo2Spd, C::Readback, 1.0},
    {70, "Turbo2Power", e_turbo2Pwr, C::Readback, 1.0},
    {71, "Roughvacuum", e_roughVac, C::Readback, 1.0},
    {72, "Highvacuum", e_highVac, C::Readback, 1.0},
    {74, "HighVacuum2", e_octknee, C::Readback, 1.0},
    {75, "ChamberCurrent", e_chamCur, C::Readback, 1.0},
    {76, "CapillaryCurrent", e_capCur, C::Readback, 1.0},
    {77, "RunState", e_run_state, C::RunState, 1.0},
};

float elementValue(const ServiceElement& e, const uint32_t* setpoints, const uint32_t* readbacks) {
    switch (e.carry) {
    case C::Setpoint:
        return static_cast<float>(e.scale * parmValueOffset(setpoints, e.word));
    case C::CdsValve: {
        const float word = parmValueOffset(setpoints, e.word);
        return word >= 2.0f ? 1.0f : word >= 1.0f ? 0.0f : 2.0f;
    }
    case C::BinWidth: {
        const float ghz = parmValueOffset(setpoints, e.word);
        return ghz >= 4.0f ? 2.0f : ghz >= 2.0f ? 1.0f : 0.0f;
    }
    case C::Readback:
        return static_cast<float>(e.scale * parmValueOffset(readbacks, e.word));
    case C::RunState: {
        const int32_t state = blockInt(readbacks, e.word);
        return state >= 1 && state <= 3 ? static_cast<float>(state) : 4.0f;
    }
    }
    return 0.0f;
}

} // namespace

std::span<const ServiceElement> serviceElements() {
    return kElements;
}

const ServiceElement* serviceElement(int element) {
    for (const ServiceElement& e : kElements)
        if (e.element == element)
            return &e;
    return nullptr;
}

ServiceBlock serviceBlockOf(const uint32_t* setpoints, const uint32_t* readbacks,
                            int instrumentType) {
    ServiceBlock block{};
    for (const ServiceElement& e : kElements)
        block[e.element] = elementValue(e, setpoints, readbacks);
    block[kInstrumentTypeElement] = static_cast<float>(instrumentType);
    return block;
}

std::vector<std::pair<int32_t, float>> setpointWordsOf(const float* block) {
    std::vector<std::pair<int32_t, float>> words;
    for (const ServiceElement& e : kElements) {
        if (e.element >= kFirstReadbackElement)
            break;
        const float v = block[e.element];
        if (!std::isfinite(v))
            continue; // a value no word can carry is not sent
        switch (e.carry) {
        case C::Setpoint:
            words.emplace_back(e.word, static_cast<float>(v / e.scale));
            break;
        case C::CdsValve: {
            const int choice = static_cast<int>(std::floor(v));
            words.emplace_back(e.word, choice == 0 ? 1.0f : choice == 1 ? 2.0f : 0.0f);
            break;
        }
        case C::BinWidth: {
            const int choice = static_cast<int>(std::floor(v));
            words.emplace_back(e.word, choice >= 2 ? 4.0f : choice == 1 ? 2.0f : 1.0f);
            break;
        }
        default:
            break;
        }
    }
    return words;
}
