// The acquisition-time calibration and the reference-mass correction of a
// run (see CQTofISTD.h): conversion, calibration updates, the corrector's
// set-up and the cycle and flush bookkeeping.
#include "calibration/CQTofISTD.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <span>

#include "CTraceScope.h"
#include "cLocale.h"
#include "classRegistry.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "taskMemory.h"

namespace {

constexpr int32_t kRingEntries = 100;

MassTimeParameters parametersOf(const MassTimeCalibration& c, MassTimeParameters p) {
    p.NumCalCoeffs = c.NumCalCoeffs;
    p.MinCalTimeNS = c.MinCalTimeNS;
    p.MaxCalTimeNS = c.MaxCalTimeNS;
    p.PolyTermPowerUseFlag = c.PolyTermPowerUseFlag;
    p.TraditionalWeighting = c.TraditionalWeighting;
    p.PolynomialWeighting = c.PolynomialWeighting;
    return p;
}

std::string hexText(HRESULT hr) {
    return cFormat("0x%x", static_cast<unsigned>(hr));
}

// "%s" of a catalogue text replaced by the values in order.
std::string substitute(std::string text, const std::vector<std::string>& values) {
    size_t from = 0;
    for (const std::string& v : values) {
        const size_t at = text.find("%s", from);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, v);
        from = at + v.size();
    }
    return text;
}

} // namespace

CQTofISTD::CQTofISTD(IQvlMSSetpoints* setpoints, const MessageCatalogue* messages, Reporter report)
    : m_pSetpoints(setpoints), m_pMessages(messages), report_(std::move(report)) {
    CTraceScope scope(9, "CQTofISTD::CQTofISTD");
    for (auto& calc : m_pCalc)
        if (FAILED(createInstance(CLSID_QvlTskMTCalc, calc, CLSCTX_INPROC_SERVER)))
            return;
    MassTimeParameters p;
    if (FAILED(m_pCalc[0]->GetCalibrationParameters(&p)))
        return;
    for (int32_t polarity = 0; polarity < 2; ++polarity) {
        p.Polarity = polarity;
        if (FAILED(m_pCalc[polarity]->PutCalibrationParameters(p)))
            return;
    }
    m_pAtomProperties = std::make_unique<CAtomProperties>(kRingEntries);
    constructed_ = true;
}

CQTofISTD::~CQTofISTD() {
    CTraceScope scope(9, "CQTofISTD::~CQTofISTD");
    ReleaseLastCorrection();
    m_pISTD = nullptr;
    m_pDataWriter.reset();
    m_dBinWidth = -1.0;
}

void CQTofISTD::Report(int32_t id, HRESULT hr, int32_t source, bool severityError) const {
    if (report_)
        report_(severityError ? kSeverityError : kSeverityInformation, id,
                hr == S_OK ? std::string() : hexText(hr), source);
}

bool CQTofISTD::WriterFailureEndsRun(int32_t id, HRESULT hr) {
    if (m_bWriteFailed)
        return true;
    const std::string reason = m_pDataWriter ? m_pDataWriter->WriterFailure() : std::string();
    if (reason.empty())
        return false;
    m_bWriteFailed = true;
    m_strWriteFailure = reason;
    Log_File::Print("The data file failed: %s", reason.c_str());
    if (report_)
        report_(kSeverityError, id,
                " " + dataFileFailureSentence(reason) + " The run is ended (" + hexText(hr) + ").",
                kSourceGeneral);
    return true;
}

std::string dataFileFailureSentence(const std::string& reason) {
    if (reason.empty())
        return {};
    std::string sentence = reason;
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    return sentence + ".";
}

void CQTofISTD::ReleaseLastCorrection() {
    m_LastCorrection.clear();
}

HRESULT CQTofISTD::ReadSetpoint(IQvlMSSetpoints* setpoints, const char* name, int32_t ts,
                                int32_t ss, Variant* value) const {
    if (!setpoints)
        return E_POINTER;
    int32_t index = -1;
    HRESULT hr = setpoints->SetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = setpoints->get_SetpointValue(index, ts, ss, value);
    return hr;
}

HRESULT CQTofISTD::ReadSetpointDouble(IQvlMSSetpoints* setpoints, const char* name, int32_t ts,
                                      int32_t ss, double* value) const {
    Variant v;
    HRESULT hr = ReadSetpoint(setpoints, name, ts, ss, &v);
    if (FAILED(hr))
        return hr;
    const std::optional<double> number = methodValueNumber(v);
    if (!number)
        return DISP_E_TYPEMISMATCH;
    *value = *number;
    return S_OK;
}

// --- conversion and calibrations

HRESULT CQTofISTD::TimeToMass(int32_t polarity, double timeNs, double* mz) {
    CTraceScope scope(5, "CQTofISTD::TimeToMass");
    if (!mz)
        return E_POINTER;
    const int p = polarity != 0 ? 1 : 0;
    IQvlTskMTCalc* calc = m_pCalc[p].get();
    if (!calc)
        return E_UNEXPECTED;
    if (!m_bInstalled[p]) {
        const MassTimeCalibration& c = m_Calibration[p];
        MassTimeCoefficients coefficients;
        HRESULT hr = calc->GetCoefficients(&coefficients);
        if (SUCCEEDED(hr)) {
            coefficients.values = c.coefficients;
            scope.TracePrint("New Coefficients: A:%.10f, t0:%.10f, C:%.8g, \r\n D:%.8g, E:%.8g, "
                             "F:%.8g, G:%.8g, H:%.8g",
                             c.coefficients[0], c.coefficients[1], c.coefficients[2],
                             c.coefficients[3], c.coefficients[4], c.coefficients[5],
                             c.coefficients[6], c.coefficients[7]);
            hr = calc->PutCoefficients(coefficients);
        }
        MassTimeParameters parameters;
        if (SUCCEEDED(hr))
            hr = calc->GetCalibrationParameters(&parameters);
        if (SUCCEEDED(hr)) {
            scope.TracePrint("New TMin:%.8f, new TMax:%.8f, new NumOfCoef=%d, ValueUseFlag = %d, "
                             "TraditionalWeighting = %d, PolyWeighting = %d",
                             c.MinCalTimeNS, c.MaxCalTimeNS, c.NumCalCoeffs, c.PolyTermPowerUseFlag,
                             c.TraditionalWeighting, c.PolynomialWeighting);
            hr = calc->PutCalibrationParameters(parametersOf(c, parameters));
        }
        if (FAILED(hr)) {
            Report(8516, hr, kSourceReferenceMass);
            return hr;
        }
        m_bInstalled[p] = true;
    }
    return calc->ConvertTimeToMass(timeNs, mz);
}

DDECalibration DDECalibrationOf(const MassTimeCalibration& calibration) {
    DDECalibration out;
    static_assert(std::size(out.coefficients) == kMassTimeCoefficientCount);
    std::copy(calibration.coefficients.begin(), calibration.coefficients.end(),
              std::begin(out.coefficients));
    out.termFlags = calibration.PolyTermPowerUseFlag;
    return out;
}

int32_t CQTofISTD::GetCoefficients(int32_t polarity, MassTimeCalibration* calibration) const {
    if (calibration)
        *calibration = m_Calibration[polarity != 0 ? 1 : 0];
    return 0;
}

HRESULT CQTofISTD::UpdateCoefficients(IQvlMSSetpoints* setpoints, IQTofCommDrv* commDrv,
                                      int32_t viewContext, int32_t polarity,
                                      const MassTimeCalibration& c) {
    CTraceScope scope(5, "CQTofISTD::UpdateCoefficients");
    const int p = polarity != 0 ? 1 : 0;
    m_bInstalled[p] = false;
    m_Calibration[p] = c;
    scope.TracePrint("New Coefficients: A:%.10f, t0:%.10f, C:%.8g, D:%.8g", c.coefficients[0],
                     c.coefficients[1], c.coefficients[2], c.coefficients[3]);
    scope.TracePrint("New Coefficients: E:%.8g, F:%.8g, G:%.8g, H:%.8g", c.coefficients[4],
                     c.coefficients[5], c.coefficients[6], c.coefficients[7]);
    scope.TracePrint("New NumberOfCoefs=%d", c.NumCalCoeffs);
    scope.TracePrint("New TMin:%.8f, new TMax:%.8f", c.MinCalTimeNS, c.MaxCalTimeNS);
    scope.TracePrint("New ValueUseFlag=%d", c.PolyTermPowerUseFlag);
    scope.TracePrint("New TraditionalWeighting=%d", c.TraditionalWeighting);
    scope.TracePrint("New PolynomialWeighting=%d", c.PolynomialWeighting);
    double msmsMode = 0.0;
    HRESULT hr = ReadSetpointDouble(setpoints, "MSMSMode", 0, 0, &msmsMode);
    if (FAILED(hr)) {
        Report(8515, hr, kSourceReferenceMass);
        return hr;
    }
    if (commDrv && viewContext == 0 && msmsMode != 0.0 && commDrv->IsConnected()) {
        hr = commDrv->SendCalibrationToDDE(DDECalibrationOf(m_Calibration[p]));
        if (FAILED(hr))
            Report(8515, hr, kSourceReferenceMass);
    }
    return hr;
}

HRESULT CQTofISTD::CopyDefaultCoefficients() {
    CTraceScope scope(5, "CQTofISTD::CopyDefaultCoefficients");
    ComPtr<IQvlMSCalibrations> calibrations;
    HRESULT hr = m_pSetpoints
                     ? m_pSetpoints->QueryInterface(IQvlMSCalibrations::iid,
                                                    reinterpret_cast<void**>(calibrations.put()))
                     : E_POINTER;
    // Every calibration value but the coefficient count.
    const auto kNames = std::span(kCalibrationValueNames).subspan(1);
    for (int32_t polarity = 0; SUCCEEDED(hr) && polarity < 2; ++polarity) {
        std::vector<double> values;
        for (const char* name : kNames) {
            int32_t index = -1;
            Variant v;
            hr = calibrations->CalibrationIndex(Bstr(name), &index);
            if (SUCCEEDED(hr))
                hr = calibrations->GetCalibrationValue(index, polarity, &v);
            if (FAILED(hr))
                break;
            values.push_back(methodValueNumber(v).value_or(0.0));
        }
        if (SUCCEEDED(hr))
            hr = m_pDataWriter ? m_pDataWriter->SetExternalCalibrationCoefficients(polarity, values)
                               : E_POINTER;
    }
    if (FAILED(hr))
        Report(8464, hr, kSourceReferenceMass);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

// --- the corrector's set-up

HRESULT CQTofISTD::InitializeMassISTD(IQvlMSSetpoints* setpoints, CTimeToMassTable* table,
                                      const std::vector<double>* /*positiveList*/,
                                      const std::vector<double>* /*negativeList*/,
                                      double holdOffDelayNs) {
    CTraceScope scope(3, "CQTofISTD::InitializeMassISTD");
    m_lNumberOfCylesInThisPeriod = m_lNumberOfEndCyles = m_lNumberOfMSMSAfterLastMS = 0;
    m_lNumberOfSpectraInThisPeiod = 0;
    m_dBinWidth = -1.0;
    m_dAbundanceScale = 256.0;
    m_bCorrectionActive = false;
    m_bListActive = {false, false};
    m_lCylesToAverage = -1;
    m_bPrimed = false;
    m_pISTD = nullptr;
    ReleaseLastCorrection();

    ComPtr<IQvlTskMTCalc> calcs[2];
    HRESULT hr = table ? S_OK : E_POINTER;
    for (int32_t p = 0; SUCCEEDED(hr) && p < 2; ++p)
        hr = table->GetTimeToMassCoefficients(p, calcs[p].put());
    if (SUCCEEDED(hr))
        hr = calcs[0]->GetBinWidth(&m_dBinWidth);
    if (FAILED(hr)) {
        Report(8592, hr, kSourceReferenceMass);
        return hr;
    }
    // One value of time segment 0; a failed read is reported with the id.
    const auto read = [&](const char* name, int32_t id, double* value) {
        hr = ReadSetpointDouble(setpoints, name, 0, 0, value);
        if (FAILED(hr))
            Report(id, hr, kSourceReferenceMass);
        return SUCCEEDED(hr);
    };
    double saveDelta = 0, gainChannel = 0, ratio = 1;
    if (!read("SaveDelta", 8591, &saveDelta))
        return hr;
    if (!read("GainChannel", 8594, &gainChannel))
        return hr;
    if (!read("DualGainLowHighRatio", 8593, &ratio))
        return hr;
    if (static_cast<int32_t>(saveDelta) == 2 &&
        (static_cast<int32_t>(gainChannel) == 2 || static_cast<int32_t>(gainChannel) == 3))
        m_dAbundanceScale *= ratio;
    if (FAILED(hr = UpdateNumberOfMaxExperiments(setpoints, 0))) {
        Report(8568, hr, kSourceReferenceMass);
        return hr;
    }

    scope.TracePrint("Check for Enable Reference Mass List");
    double refMasses = 0;
    if (!read("RefMasses", 8376, &refMasses))
        return hr;
    if (refMasses == 0.0)
        return S_OK;
    scope.TracePrint("Query CyclesToAverag");
    double cycles = 0;
    if (!read("ScansToAvg", 8377, &cycles))
        return hr;
    // Odd and at least 1: an even count has no centre, and a count below 1
    // would never let a cycle be flushed.
    const int32_t count = static_cast<int32_t>(cycles);
    if (count < 1 || count % 2 == 0 || static_cast<double>(count) != cycles) {
        Report(8378, S_OK, kSourceReferenceMass);
        return E_UNEXPECTED;
    }
    m_lCylesToAverage = count;
    m_lHalfWindow = (count + 1) / 2;
    double window = 0, threshold = 0;
    scope.TracePrint("Query PeakDetectionWindow");
    if (!read("PeakDetWin", 8379, &window))
        return hr;
    scope.TracePrint("Query PeakDetectionThreshold");
    if (!read("PeakDetThrsld", 8380, &threshold))
        return hr;
    ComPtr<IQvlMSCalibrations> calibrations;
    hr = setpoints->QueryInterface(IQvlMSCalibrations::iid,
                                   reinterpret_cast<void**>(calibrations.put()));
    Variant lists[2];
    for (int32_t p = 0; SUCCEEDED(hr) && p < 2; ++p) {
        scope.TracePrint(p == 0 ? "Query ReferenceMasses IonPolarity_Positive"
                                : "Query ReferenceMasses IonPolarity_Negative");
        hr = calibrations->GetReferenceMasses(p, &lists[p]);
    }
    if (FAILED(hr)) {
        Report(8381, hr, kSourceReferenceMass);
        return hr;
    }
    for (int32_t p = 0; p < 2; ++p) {
        m_ReferenceMasses[p].clear();
        if (lists[p].isEmpty())
            continue;
        const SafeArray* rows = lists[p].parray();
        int32_t lo1 = 0, hi1 = -1, lo2 = 0, hi2 = -1;
        if (!rows || rows->dims() != 2 || FAILED(rows->lowerBound(1, &lo1)) ||
            FAILED(rows->upperBound(1, &hi1)) || FAILED(rows->lowerBound(2, &lo2)) ||
            FAILED(rows->upperBound(2, &hi2)) || hi2 - lo2 + 1 != 2) {
            Report(8382, S_OK, kSourceReferenceMass);
            return E_UNEXPECTED;
        }
        for (int32_t r = lo1; r <= hi1; ++r) {
            Variant enabled, mz;
            const int32_t at0[2] = {r, lo2}, at1[2] = {r, lo2 + 1};
            if (FAILED(rows->getElement(at0, enabled)) || FAILED(rows->getElement(at1, mz)))
                continue;
            const auto on = methodValueNumber(enabled);
            const auto value = methodValueNumber(mz);
            if (on && *on != 0.0 && value)
                m_ReferenceMasses[p].push_back(*value);
        }
    }
    scope.TracePrint("Check for Number of ReferenceMasses");
    if (m_ReferenceMasses[0].empty() && m_ReferenceMasses[1].empty())
        return S_OK;
    for (int32_t p = 0; p < 2; ++p)
        m_bListActive[p] = !m_ReferenceMasses[p].empty();

    hr = createInstance(CLSID_ReferenceMassCorrector, m_pISTD, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) {
        Report(8384, hr, kSourceReferenceMass);
        return hr;
    }
    scope.TracePrint("Calling Initialize()");
    hr = m_pISTD->Initialize(
        calcs[0].get(), calcs[1].get(), static_cast<int32_t>(m_ReferenceMasses[0].size()),
        static_cast<int32_t>(m_ReferenceMasses[1].size()),
        m_bListActive[0] ? m_ReferenceMasses[0].data() : nullptr,
        m_bListActive[1] ? m_ReferenceMasses[1].data() : nullptr, static_cast<int32_t>(window),
        static_cast<int32_t>(threshold), m_lCylesToAverage, 1, holdOffDelayNs);
    m_bCorrectionActive = SUCCEEDED(hr);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

// --- periods and cycles

HRESULT CQTofISTD::BeginPeriod(IQvlMSSetpoints* setpoints, int32_t segment) {
    CTraceScope scope(5, "CQTofISTD::BeginPeriod");
    if (!setpoints) {
        scope.TracePrint("pIQvlMSSetpoints == NULL");
        return S_OK;
    }
    // A period holds at most the corrector's eight experiments.
    const int32_t experiments = std::clamp(m_lNumberOfMaxExperiments, 1, kMaxPeriodExperiments);
    for (int32_t i = 0; i < experiments; ++i) {
        double polarity = 0;
        const HRESULT hr = ReadSetpointDouble(setpoints, "Polarity", segment, i, &polarity);
        if (FAILED(hr)) {
            Report(8384, hr, kSourceReferenceMass);
            return hr;
        }
        m_lPolarityArray[static_cast<size_t>(i)] = polarity != 0.0 ? 1 : 0;
        scope.TracePrint("m_lPolarityArray.lPolarityArray[lExperimentIndex]=%d",
                         m_lPolarityArray[static_cast<size_t>(i)]);
    }
    if (!m_pISTD)
        return S_OK;
    scope.TracePrint("Calling ISDT::BeginPPeriod");
    const HRESULT hr = m_pISTD->BeginPeriod(experiments, m_lPolarityArray.data());
    if (FAILED(hr) && hr != STG_E_MEDIUMFULL)
        Report(8385, hr, kSourceReferenceMass);
    return hr;
}

HRESULT CQTofISTD::BeginCycle(IQvlMSSetpoints* setpoints, int32_t segment, int32_t experiment) {
    CTraceScope scope(5, "CQTofISTD::BeginCycle");
    HRESULT hr = S_OK;
    if (m_lNumberOfCylesInThisPeriod == 0) {
        m_lNumberOfEndCyles = 0;
        scope.TracePrint("Reset m_lNumberOfMSMSAfterLastMS");
        m_lNumberOfMSMSAfterLastMS = 0;
        m_bPrimed = false;
        if (FAILED(hr = BeginPeriod(setpoints, segment)))
            return hr;
    }
    scope.TracePrint("lExperimentIndex = %d", experiment);
    if (experiment == 0) {
        ++m_lNumberOfCylesInThisPeriod;
        scope.TracePrint("Callinv ISDT::BeginCycle");
        if (m_pISTD && FAILED(hr = m_pISTD->BeginCycle()) && hr != STG_E_MEDIUMFULL)
            Report(8387, hr, kSourceReferenceMass);
    }
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQTofISTD::EndCycle(IQTofCommDrv* commDrv, int32_t segment, int32_t nextExperiment,
                            int32_t* notice) {
    CTraceScope scope(5, "CQTofISTD::EndCycle");
    if (!m_pISTD || nextExperiment != 0)
        return S_OK;
    scope.TracePrint("m_lNumberOfCylesInThisPeriod=%d, m_lCylesToAverage = %d",
                     m_lNumberOfCylesInThisPeriod, m_lCylesToAverage);
    if (m_lNumberOfCylesInThisPeriod < m_lCylesToAverage)
        return S_OK;
    HRESULT hr = S_OK;
    int32_t mode = 0;
    m_pAtomProperties->GetHeadIRMMSMode(&mode);
    if (mode == enumMSMode_MSLevel_MS) {
        scope.TracePrint("enumMSModeValue == enumMSMode_MSLevel_MS");
        ReleaseLastCorrection();
        scope.TracePrint("Calling ISTD::EndCycle2()");
        int32_t count = 0;
        IUnknown** calcs = nullptr;
        int32_t* results = nullptr;
        hr = m_pISTD->EndCycle2(&count, &calcs, &results);
        if (SUCCEEDED(hr)) {
            int32_t listResult = kReferenceMassesAll;
            for (int32_t i = 0; i < count; ++i) {
                ComPtr<IQvlTskMTCalc> calc;
                if (calcs[i]) {
                    calcs[i]->QueryInterface(IQvlTskMTCalc::iid,
                                             reinterpret_cast<void**>(calc.put()));
                    calcs[i]->Release();
                }
                m_LastCorrection.push_back(calc);
                scope.TracePrint("lArrayOfLockMasses[%d] = %d", i, results[i]);
                const int32_t polarity =
                    i < kMaxPeriodExperiments ? m_lPolarityArray[static_cast<size_t>(i)] : 0;
                if ((polarity == 0 && m_bListActive[0]) || (polarity != 0 && m_bListActive[1]))
                    listResult = std::min(listResult, results[i]);
            }
            CoTaskMemFree(calcs);
            CoTaskMemFree(results);
            if (notice && listResult != notice[1]) {
                notice[1] = listResult;
                scope.TracePrint("RefMassListResult = %d, RefMassRunResult = %d", notice[1],
                                 notice[2]);
                if (notice[2] != 0)
                    notice[2] = notice[2] == 1 && listResult == 0 ? 0 : listResult;
                notice[0] = 1;
            }
        }
    } else {
        scope.TracePrint("enumMSModeValue == enumMSMode_MSLevel_MSMS");
    }
    if (FAILED(hr)) {
        if (hr != STG_E_MEDIUMFULL)
            Report(8386, hr, kSourceReferenceMass);
        return hr;
    }
    if (m_bPrimed) {
        scope.TracePrint("FlushCycles(1)");
        hr = FlushCycles(commDrv, segment, m_lNumberOfMaxExperiments, 1, false);
    }
    if (SUCCEEDED(hr) && m_lNumberOfCylesInThisPeriod == m_lCylesToAverage) {
        scope.TracePrint("FlushCycles(%d, TRUE)", m_lHalfWindow);
        hr = FlushCycles(commDrv, segment, m_lNumberOfMaxExperiments, m_lHalfWindow, true);
        m_bPrimed = true;
    }
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQTofISTD::ParentPair(const AtomPropertyStruct& entry, double* a, double* t0) const {
    const HRESULT hr = m_pAtomProperties->GetParentCoefficients(entry.ParentId, a, t0);
    if (FAILED(hr) && report_) {
        const std::string text = m_pMessages ? m_pMessages->text(8473).value_or("") : std::string();
        report_(kSeverityInformation, 0,
                substitute(text, {std::to_string(entry.ParentId), std::to_string(entry.ChildId)}),
                kSourceGeneral);
    }
    return hr;
}

HRESULT CQTofISTD::FlushCycles(IQTofCommDrv* commDrv, int32_t /*segment*/, int32_t experiments,
                               int32_t cycles, bool extra) {
    CTraceScope scope(5, "CQTofISTD::FlushCycles");
    m_bInstalled = {false, false};
    HRESULT hr = S_OK;
    for (int32_t cycle = 0; cycle < cycles; ++cycle) {
        for (int32_t j = 0; j < experiments;) {
            if (m_pAtomProperties->Unflushed() == 0)
                return hr; // nothing more recorded
            scope.TracePrint("Get the AtomPropertyStruct");
            AtomPropertyStruct entry;
            int32_t index = -1;
            m_pAtomProperties->GetTailIRMSpectrum(&entry, &index);
            scope.TracePrint("hr=%x, MS_Level=%d, RetTime=%f, ParentId=%d, Child=%d, lHeadIndex=%d",
                             static_cast<unsigned>(hr), entry.m_enunMSMode, entry.RetTime,
                             entry.ParentId, entry.ChildId, index);
            const int p = entry.polarity != 0 ? 1 : 0;
            // The pair written: the entry's own unless a correction or parent gives one.
            double a = entry.CoeffA;
            double t0 = entry.CoeffT0;
            if (entry.m_enunMSMode == enumMSMode_MSLevel_MSMS) {
                a = m_Calibration[p].coefficients[0];
                t0 = m_Calibration[p].coefficients[1];
                ParentPair(entry, &a, &t0);
                if (m_lNumberOfMSMSAfterLastMS > 0)
                    --m_lNumberOfMSMSAfterLastMS;
            } else {
                const size_t k = m_LastCorrection.size() > 1 && p == 1 ? 1 : 0;
                IQvlTskMTCalc* calc =
                    k < m_LastCorrection.size() ? m_LastCorrection[k].get() : nullptr;
                if (calc) {
                    MassTimeCoefficients c;
                    MassTimeParameters params;
                    hr = calc->GetCoefficients(&c);
                    if (SUCCEEDED(hr))
                        hr = calc->GetCalibrationParameters(&params);
                    if (FAILED(hr)) {
                        Report(8389, hr, kSourceCorrectionCalculators);
                        return hr;
                    }
                    if (entry.m_enunMSMode == enumMSMode_MSLevel_MS) {
                        scope.TracePrint("MS new coefficents: %d, %e, %e, %e, %e, %e, %e, %e, %e",
                                         params.NumCalCoeffs, c.values[0], c.values[1], c.values[2],
                                         c.values[3], c.values[4], c.values[5], c.values[6],
                                         c.values[7]);
                        // The correction goes into the calibration of the entry's polarity.
                        MassTimeCalibration& cal = m_Calibration[p];
                        cal.NumCalCoeffs = params.NumCalCoeffs;
                        cal.coefficients = c.values;
                        cal.PolyTermPowerUseFlag = params.PolyTermPowerUseFlag;
                        cal.TraditionalWeighting = params.TraditionalWeighting;
                        cal.PolynomialWeighting = params.PolynomialWeighting;
                        m_bInstalled[p] = false;
                        if (commDrv)
                            commDrv->PutNewCoefficientsToDDE(DDECalibrationOf(cal), 1);
                        a = cal.coefficients[0];
                        t0 = cal.coefficients[1];
                        m_pAtomProperties->UpdateTailIRMCoefficients(a, t0);
                    }
                } else if (entry.m_enunMSMode == enumMSMode_MSLevel_MS) {
                    scope.TracePrint("Using default calibration as IRM could not be computed");
                }
                ++m_lNumberOfEndCyles;
            }
            scope.TracePrint("AtomPropertyStruct.m_enunMSMode = %d, ParentId=%d, ChildId=%d, "
                             "CoeffA=%f, CoeffT0=%f",
                             entry.m_enunMSMode, entry.ParentId, entry.ChildId, a, t0);
            scope.TracePrint("m_lNumberOfEndCyles=%d", m_lNumberOfEndCyles);
            if (entry.m_enunMSMode != enumMSMode_MissedScan && m_pDataWriter) {
                scope.TracePrint("Send WriteIRMCoefficientd");
                hr = m_pDataWriter->WriteIRMCoefficients(entry.ChildId, entry.polarity, a, t0);
                if (FAILED(hr)) {
                    if (!WriterFailureEndsRun(8588, hr))
                        Report(8588, hr, kSourceCorrectionCalculators);
                    return hr;
                }
            }
            scope.TracePrint("UnmarkSpectrum() the spectrum");
            m_pAtomProperties->UnmarkSpectrum();
            if (!(extra && entry.m_enunMSMode == enumMSMode_MSLevel_MSMS))
                ++j;
        }
    }
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQTofISTD::FlushExtraMSMSScans(int32_t entries) {
    CTraceScope scope(5, "CQTofISTD::FlushExtraMSMSScans");
    for (int32_t n = 0; n < entries && m_pAtomProperties->Unflushed() > 0; ++n) {
        AtomPropertyStruct entry;
        int32_t index = -1;
        m_pAtomProperties->GetTailIRMSpectrum(&entry, &index);
        scope.TracePrint("hr=%x, MS_Level=%d, RetTime=%f, ParentId=%d, Child=%d, lHeadIndex=%d", 0u,
                         entry.m_enunMSMode, entry.RetTime, entry.ParentId, entry.ChildId, index);
        if (entry.m_enunMSMode != enumMSMode_MSLevel_MSMS)
            continue;
        double a = entry.CoeffA, t0 = entry.CoeffT0;
        ParentPair(entry, &a, &t0);
        scope.TracePrint("ParentId=%d, ChildId=%d, CoeffA=%f, CoeffT0=%f", entry.ParentId,
                         entry.ChildId, a, t0);
        scope.TracePrint("m_lNumberOfEndCyles=%d", m_lNumberOfEndCyles);
        if (m_pDataWriter)
            m_pDataWriter->WriteIRMCoefficients(entry.ChildId, entry.polarity, a, t0);
        scope.TracePrint("UnmarkSpectrum() the spectrum");
        m_pAtomProperties->UnmarkSpectrum();
    }
    return S_OK;
}
