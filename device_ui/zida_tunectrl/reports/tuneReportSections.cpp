// The report's sections that record the instrument: the setpoints by
// group, the actuals, the current TOF calibration, the quadrupole AMU, the
// quadrupole calibration of each peak width and the Lens 2 RF table. Each
// element is named by the driver's internal name and formatted by its
// picture format.
#include <cmath>

#include "BrolNotify.h"
#include "QvlMSParameterInterfaces.h"
#include "QvlTskMTCalc.h"
#include "reports/ZIDATuneReports.h"
#include "reports/tuneReportXml.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "tuneFiles.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;
namespace ac = ActualIndexes;

namespace {

constexpr const char* kSerialNumberLocation = "configuration.ndr[Componentsn]";
constexpr int32_t kTypeBoolean = 1, kTypeInt16 = 2, kTypeInt32 = 3, kTypeDouble = 4, kTypeText = 5,
                  kTypeChoice = 6, kTypeDoubleArray = 1028;

// A value by a driver type code, formatted; nullopt for a code not written.
std::optional<std::string> reportTypedText(int32_t type, const Variant& value,
                                           const std::string& format) {
    switch (type) {
    case kTypeBoolean:
        return must(Format(Variant::fromBool(must(CBool(value))), format));
    case kTypeInt16:
    case kTypeChoice:
        return Format(double(must(CInt(value))), format);
    case kTypeInt32:
        return Format(double(must(CLng(value))), format);
    case kTypeDouble:
        return Format(must(CDbl(value)), format);
    case kTypeText:
        return must(CStr(value));
    default:
        return std::nullopt;
    }
}

std::vector<double> reportDoubles(const Variant& value) {
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array || array->dims() != 1)
        throw VbError(kVbErrorTypeMismatch, "Type mismatch");
    int32_t low = 0, high = -1;
    array->lowerBound(1, &low);
    array->upperBound(1, &high);
    std::vector<double> out;
    for (int32_t i = low; i <= high; ++i) {
        Variant element;
        vbCheck(array->getElement(std::span<const int32_t>(&i, 1), element));
        out.push_back(must(CDbl(element)));
    }
    return out;
}

std::string reportDecimal(double value) {
    return CStr(value);
}

} // namespace

// ---- one setpoint, one actual -------------------------------------------

void ZIDATuneReports::WriteSetpointElement(pugi::xml_node parent, int32_t index,
                                           const std::string& override) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteSetpointElement");
    try {
        ComPtr<IQvlMSSetpoints> setpoints;
        vbCheck(required(m_globals).get_ISetpoints(setpoints.put()));
        Bstr name, format;
        int32_t type = 0;
        vbCheck(required(setpoints).SetpointName(index, &name));
        vbCheck(setpoints->SetpointFormat(index, &format));
        vbCheck(setpoints->SetpointType(index, &type));
        std::string elementName = name.str();
        std::optional<std::string> text;
        if (type == kTypeDoubleArray &&
            (index == sp::eTuneMinRangeEx || index == sp::eTuneMaxRangeEx)) {
            elementName = elementName.size() >= 2 ? elementName.substr(0, elementName.size() - 2)
                                                  : std::string();
            const int16_t range = must(CInt(setpointValue(sp::eenumLenOfTrans)));
            const std::vector<double> limits = reportDoubles(setpointValue(index));
            if (range < 0 || static_cast<size_t>(range) >= limits.size())
                throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
            text = Format(limits[static_cast<size_t>(range)], format.str());
        } else {
            text = reportTypedText(type, setpointValue(index), format.str());
        }
        if (!text)
            return;
        appendReportElement(parent, override.empty() ? elementName : override, *text);
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        trace.TR_PRINT("    spIndex = " + std::to_string(index));
    }
}

void ZIDATuneReports::WriteActualElement(pugi::xml_node parent, int32_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteActualElement");
    try {
        ComPtr<IQvlMSActuals> actuals;
        vbCheck(required(m_globals).get_IActuals(actuals.put()));
        Bstr name;
        vbCheck(required(actuals).ActualName(index, &name));
        if (index == ac::eSerialNumber) {
            ComPtr<IBrolDataAccess> cda;
            vbCheck(m_globals->get_ICDA(cda.put()));
            Variant serial;
            vbCheck(required(cda).Get(Bstr(kSerialNumberLocation), 0, &serial));
            const std::string text = must(CStr(serial));
            trace.TR_PRINT("formattedValue = " + text);
            appendReportElement(parent, name.str(), text);
            return;
        }
        Bstr format;
        int32_t type = 0;
        vbCheck(actuals->ActualFormat(index, &format));
        vbCheck(actuals->ActualType(index, &type));
        if (type < kTypeBoolean || type > kTypeText)
            return;
        Variant value;
        vbCheck(actuals->ActualValue(index, &value));
        appendReportElement(parent, name.str(), *reportTypedText(type, value, format.str()));
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        trace.TR_PRINT("    tfParmIndex = " + std::to_string(index));
    }
}

// ---- calibration, setpoints, actuals ------------------------------------

bool ZIDATuneReports::ReportCalibration() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportCalibration");
    try {
        const int32_t polarity = must(CLng(setpointValue(sp::eTunePolarity)));
        ComPtr<IQvlMSCalibrations> calibrations;
        vbCheck(required(m_globals).get_ICalibration(calibrations.put()));
        ComPtr<IUnknown> object;
        vbCheck(required(calibrations).GetCalibrationCoefficients(polarity, object.put()));
        ComPtr<IQvlTskMTCalc> calculator;
        if (!object || FAILED(object.queryInterface(calculator)) || !calculator)
            throw VbError(91, "Object variable or With block variable not set");
        MassTimeCoefficients ns, us;
        vbCheck(calculator->GetCoefficients(&ns));
        vbCheck(required(m_tuneGlobals).convert_coefficients_nsec_to_usec(ns, false, &us));

        pugi::xml_node calibration = results().child("Calibration");
        if (calibration) {
            const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H"};
            for (size_t i = 0; i < 8; ++i)
                xmlSetNodeText(reportChild(calibration, names[i]),
                               Format(us.values[i], "###0.000E+00"));
        }
        MassTimeParameters settings{};
        vbCheck(calculator->GetCalibrationParameters(&settings));
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<uint32_t>(settings.PolyTermPowerUseFlag));
        const std::string padded = "0000" + std::string(hex);
        xmlSetNodeText(reportChild(calibration, "PolyTermsFlag"),
                       "0x" + padded.substr(padded.size() - 4));
        vbCheck(calculator->GetCalibrationParameters(&settings));
        xmlSetNodeText(reportChild(calibration, "TradWeighting"),
                       std::to_string(settings.TraditionalWeighting));
        vbCheck(calculator->GetCalibrationParameters(&settings));
        xmlSetNodeText(reportChild(calibration, "PolyWeighting"),
                       std::to_string(settings.PolynomialWeighting));
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        return false;
    }
}

bool ZIDATuneReports::ReportAllSetpoints() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportAllSetpoints");
    if (!ReportCalibration())
        return false;
    try {
        pugi::xml_node setpoints = reportChild(results(), "Setpoints");
        auto group = [&](const char* name, auto&& body) { body(setpoints.append_child(name)); };
        auto write = [&](pugi::xml_node g, int32_t index, const char* override = "") {
            WriteSetpointElement(g, index, override);
        };
        const bool qtof = globalsFlag(&_clsTOFGlobals::ThisIsAQTOF);
        const bool ibc = globalsFlag(&_clsTOFGlobals::ThisInstrumentHasAnIBC);

        group("Source", [&](pugi::xml_node g) {
            write(g, sp::eTuneGasTemp);
            write(g, sp::eTuneDryingGas);
            write(g, sp::eTuneNebulizerPressure);
            int32_t vcap = 0;
            vbCheck(required(m_tuneGlobals).GetSourceSpecificVCapSetpointIndex(&vcap));
            write(g, vcap, "VCap");
            const Variant source = setpointValue(sp::eTuneSprayChamType);
            trace.TR_PRINT("Ion Source = " + must(CStr(source)));
            const double code = must(CDbl(source));
            Bstr polarity;
            vbCheck(m_tuneGlobals->GetPolarityStr(&polarity));
            const int32_t corona =
                polarity.str() == "Positive" ? sp::eTuneCoronaPositive : sp::eTuneCoronaNegative;
            if (code == 7) {
                write(g, sp::eTuneVaporizerAPCI, "Vaporizer");
                write(g, corona, "Corona");
            } else if (code == 8) {
                write(g, sp::eTuneVaporizerAPCI, "Vaporizer");
            } else if (code == 4) {
                write(g, sp::eTuneVaporizerMultiMode, "Vaporizer");
                write(g, corona, "Corona");
                write(g, sp::eTuneChargingElectrode);
            }
            if (globalsFlag(&_clsTOFGlobals::ShouldEnableVortalineTechnology)) {
                write(g, sp::eTuneNozzleVoltage, "NozzleVoltage");
                write(g, sp::eTuneSheathGasTemp);
                write(g, sp::eTuneSheathGasFlow);
            }
        });
        group("IonFunnel", [&](pugi::xml_node g) {
            for (int32_t i : {sp::eFunnelDC, sp::eFunnelHPVoltageDrop, sp::eFunnelHPRFVoltage,
                              sp::eFunnelLPVoltageDrop, sp::eFunnelLPRFVoltage})
                write(g, i);
        });
        group("Optics1", [&](pugi::xml_node g) {
            write(g, sp::eTuneFragmentor);
            if (!globalsFlag(&_clsTOFGlobals::ThisInstrumentHasAnIonFunnel))
                write(g, sp::eTuneSkimmer);
            write(g, sp::eTuneOct1RF);
            write(g, sp::eOctDC1);
            if (qtof)
                for (int32_t i :
                     {sp::eLens1, sp::eLens2, sp::eLens2RFEnable, sp::eLens2RFPhase, sp::eLens2RFV})
                    write(g, i);
        });
        if (qtof) {
            group("Quad", [&](pugi::xml_node g) {
                for (int32_t i : {sp::eQuadAMU, sp::eQuadDC, sp::eOctDC3})
                    write(g, i);
            });
            group("Cell", [&](pugi::xml_node g) {
                for (int32_t i : {sp::eCollisionCellSelectedGas, sp::eCollisionCellGasFlow,
                                  sp::eHexRF, sp::eHexDC, sp::eHexdV, sp::eCellEntr})
                    write(g, i);
                if (ibc)
                    for (int32_t i :
                         {sp::eTuneHex2DC, sp::eTuneHex2dV, sp::eTuneHex2RF, sp::eTuneHex3DC})
                        write(g, i);
                else
                    write(g, sp::eCellExit);
            });
        }
        group("Optics2", [&](pugi::xml_node g) {
            if (globalsFlag(&_clsTOFGlobals::ThisInstrumentHasAnOct2DC)) {
                write(g, sp::eOctDC2);
                if (qtof)
                    write(g, sp::eOct2RF);
            } else {
                write(g, sp::eTuneExtractorDC);
            }
            write(g, sp::eIonFocus);
            const bool slits = globalsFlag(&_clsTOFGlobals::ThisInstrumentHasHVSlitsAndMidSlit);
            if (!slits)
                write(g, sp::eSlicer);
            if (!ibc) {
                write(g, sp::eQDC1);
                write(g, sp::eQDC2);
            }
            write(g, sp::eSlitLeft);
            write(g, sp::eSlitRight);
            if (slits)
                for (int32_t i : {sp::eMidSlit, sp::eSlicerLens, sp::eSlitExit})
                    write(g, i);
        });
        group("TOF", [&](pugi::xml_node g) {
            for (int32_t i : {sp::ePusher, sp::ePullerOffset, sp::eBackMirror, sp::ePuller,
                              sp::eAccFocus, sp::eVLiner, sp::eMidMirror})
                write(g, i);
        });
        group("TOFMassRange", [&](pugi::xml_node g) {
            write(g, sp::eTuneMinRangeEx);
            write(g, sp::eTuneMaxRangeEx);
        });
        group("TOFAcquisitionRate", [&](pugi::xml_node g) {
            int32_t transientsIndex = 0;
            vbCheck(m_tuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex));
            double rate = 0.0;
            vbCheck(m_globals->CalcScanRateBasedOnNumTransients(
                must(CDbl(setpointValue(transientsIndex))), &rate));
            appendReportElement(g, "AcquisitionRate", Format(rate, "#0.0#"));
            if (rate == 0.0 || !std::isfinite(1000.0 / rate))
                throw VbError(11, "Division by zero");
            appendReportElement(g, "AcquisitionTime", Format(1000.0 / rate, "####0"));
            write(g, sp::enumPts);
            write(g, transientsIndex, "numTransTune");
        });
        group("Detector", [&](pugi::xml_node g) {
            write(g, sp::eMCP);
            if (!globalsFlag(&_clsTOFGlobals::ThisIsA160cmFlightTube))
                write(g, sp::ePMT);
            for (int32_t i : {sp::ePreAmpOffset, sp::eLowGainPreAmpOffSetValue,
                              sp::eHighGainT0Offset, sp::eDualGainLowHighAbundanceRatio})
                write(g, i);
        });
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        return false;
    }
}

bool ZIDATuneReports::ReportActuals() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportActuals");
    try {
        pugi::xml_node actuals = results().child("Actuals");
        const bool qtof = globalsFlag(&_clsTOFGlobals::ThisIsAQTOF);
        const struct {
            int32_t index;
            bool qtofOnly;
        } rows[] = {
            {ac::eGasTemp, false},         {ac::eVapor, false},        {ac::eDryingGas, false},
            {ac::eNebPres, false},         {ac::eVCap, false},         {ac::eCoronaVol, false},
            {ac::eFirmwareVersion, false}, {ac::eSerialNumber, false}, {ac::eQuadHeaterTemp, true},
            {ac::eRoughVac, false},        {ac::eQuadVacGauge, false}, {ac::eTOFVacGauge, true},
            {ac::eCapCur, false},          {ac::eChamCur, false},      {ac::eTurbo1Pwr, false},
            {ac::eTurbo1Spd, false},       {ac::eTurbo2Pwr, false},    {ac::eTurbo2Spd, false}};
        for (const auto& row : rows)
            if (!row.qtofOnly || qtof)
                WriteActualElement(actuals, row.index);
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        return false;
    }
}

bool ZIDATuneReports::ReportAllSetpointsAndActuals() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportAllSetpointsAndActuals");
    return ReportAllSetpoints() && ReportActuals();
}

// ---- quadrupole and Lens 2 ----------------------------------------------

bool ZIDATuneReports::ReportTTIQuadAMUResult(double TTIQuadAMU) {
    try {
        xmlSetNodeText(reportChild(results(), "TTIQuadAMU"), Format(TTIQuadAMU, "#.0"));
        return true;
    } catch (const VbError&) {
        return false;
    }
}

bool ZIDATuneReports::writeQuadCalResults(const QuadCalResult& r) {
    TraceObj trace;
    trace.TR_ENTRY(4, "writeQuadCalResults");
    try {
        const char* widths[] = {"Narrow", "Medium", "Wide"};
        if (r.PeakWidthIndex < 0 || r.PeakWidthIndex > 2)
            throw VbError(91, "Object variable or With block variable not set");
        pugi::xml_node width =
            reportChild(reportChild(results(), "PeakWidth"), widths[r.PeakWidthIndex]);
        auto set = [&](const char* path, const std::string& text) {
            pugi::xml_node node = width;
            std::string rest = path;
            for (size_t slash; (slash = rest.find('/')) != std::string::npos;) {
                node = reportChild(node, rest.substr(0, slash).c_str());
                rest = rest.substr(slash + 1);
            }
            xmlSetNodeText(reportChild(node, rest.c_str()), text);
        };
        // The actual widths and abundances are the profile peaks' as measured.
        const double width1 = r.Peak1.width;
        const double width2 = r.Peak2.width;
        set("widthTarget", Format(r.TargetWidth, "#.00"));
        set("widthTolerance", Format(r.WidthTolerance, "#.00"));
        set("massTolerance", Format(r.MassTolerance, "#.00"));
        set("widthGain", std::to_string(r.WidthGain));
        set("widthOffset", reportDecimal(r.WidthOffset));
        set("massGain", reportDecimal(r.MassGain));
        set("massOffset", reportDecimal(r.MassOffset));
        set("mz1/massTarget", Format(r.TargetMz1, "#.00"));
        set("mz2/massTarget", Format(r.TargetMz2, "#.00"));
        set("mz1/massActual", Format(r.ActualMz1, "#.00"));
        set("mz2/massActual", Format(r.ActualMz2, "#.00"));
        set("mz1/massDelta", Format(r.ActualMz1 - r.TargetMz1, "0.00"));
        set("mz2/massDelta", Format(r.ActualMz2 - r.TargetMz2, "0.00"));
        set("mz1/widthActual", Format(width1, "#.00"));
        set("mz2/widthActual", Format(width2, "#.00"));
        set("mz1/widthDelta", Format(width1 - r.TargetWidth, "0.00"));
        set("mz2/widthDelta", Format(width2 - r.TargetWidth, "0.00"));
        set("mz1/abundance", Format(double(r.Peak1.abundance), "#"));
        set("mz2/abundance", Format(double(r.Peak2.abundance), "#"));
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        return false;
    }
}

bool ZIDATuneReports::SetQuadCalibrationResults(const std::vector<QuadCalResult>& results) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetQuadCalibrationResults");
    if (results.size() < 3) {
        trace.TR_PRINT(reportErrorLine(VbError::fromNumber(kVbErrorSubscriptOutOfRange)));
        return false;
    }
    for (size_t i = 0; i < 3; ++i)
        writeQuadCalResults(results[i]);
    return true;
}

pugi::xml_node ZIDATuneReports::CreateLens2RFMassListNode(pugi::xml_node parent, double mass,
                                                          double rf, double dc) {
    pugi::xml_node list = parent.append_child("MassList");
    appendReportElement(list, "Mass", Format(mass, "#.0"));
    appendReportElement(list, "RFVoltage", Format(rf, "#.0"));
    appendReportElement(list, "DCVoltage", Format(dc, "#.0"));
    return list;
}

bool ZIDATuneReports::ReportLens2RFResults(const typeLens2TuneResult& result) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportLens2RFResults");
    try {
        pugi::xml_node lens2 = reportChild(results(), "Lens2RF");
        xmlSetNodeText(reportChild(lens2, "Phase"), Format(result.lens2RFPhase, "#.0"));
        for (size_t i = 0; i < result.masses.size(); ++i) {
            if (i >= result.lens2RFValues.size() || i >= result.lens2DCValues.size())
                throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
            CreateLens2RFMassListNode(lens2, result.masses[i], result.lens2RFValues[i],
                                      result.lens2DCValues[i]);
        }
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        return false;
    }
}

bool ZIDATuneReports::ReportQuadLens2RFSetpoints() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportQuadLens2RFSetpoints");
    try {
        const Variant masses = setpointValue(sp::eLens2RFMassTable);
        if (masses.isEmpty())
            return true;
        typeLens2TuneResult result;
        result.lens2RFPhase = must(CDbl(setpointValue(sp::eLens2RFPhase)));
        result.masses = reportDoubles(masses);
        result.lens2RFValues = reportDoubles(setpointValue(sp::eLens2RFVoltTable));
        result.lens2DCValues = reportDoubles(setpointValue(sp::eLens2DCVoltTable));
        return ReportLens2RFResults(result);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) +
                       "] in ReportQuadLens2RFSetpoitns(): " + error.description());
        throw;
    }
}
