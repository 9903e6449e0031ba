// The instrument settings the data instance keeps beside the method: the
// configured ion source and its check against the method's spray chamber,
// the view context, the tune file and the tune-mode polarity settings, the
// mass range, and the operator's inlet controls (calibrant delivery, LC
// stream to the MS, APPI lamp) with their override of each parameter atom.
// The settings are plain integers read without the lock; the parameter
// atoms they change are queued under it. COM threads, except
// OverrideLCStreamAndCDS (worker).
#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "CTraceScope.h"
#include "cLocale.h"
#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "instance/CDataInstance.h"
#include "link/firmwareFloat.h"
#include "parameterBlock.h"

namespace {

constexpr int32_t kDamagedTuneNotKept = 8503;
constexpr int32_t kDamagedTuneReplacedByFile = 8504;
constexpr int32_t kDefaultTuneCreated = 8505;
constexpr int32_t kDamagedTuneKeptAndDefaultCreated = 8507;
constexpr size_t kTuneFileChars = 128;

// Block words of the inlet controls.
constexpr int32_t kWordAppiLamp = 11;
constexpr int32_t kWordNebulizer = 45;
constexpr int32_t kWordCalibrant = 52;
constexpr int32_t kWordLCStream = 53;
constexpr int32_t kWordSprayChamber = 61;

// The host's InstrumentIonSources value of a driver ion-source code.
int32_t hostIonSource(int32_t code) {
    switch (code) {
    case 0:
        return 0;
    case 1:
        return 7;
    case 2:
        return 8;
    case 3:
        return 4;
    case 4:
        return 2;
    case 5:
        return 1;
    case 6:
        return 5;
    case 7:
        return 3;
    case 9:
        return 6;
    case 10:
        return 9;
    case 13:
        return 10;
    case 14:
        return 11;
    default:
        return -1;
    }
}

// A method value as an integer (0 when it does not convert).
int32_t methodInt(const Variant& value) {
    Variant copy;
    return SUCCEEDED(Variant::changeType(copy, value, VT_I4)) ? copy.lVal() : 0;
}

// Block word n of a control-block copy as a number: the float words and the
// integer words as the firmware writes them.
int32_t blockInt(const std::vector<uint32_t>& block, size_t position, int32_t n) {
    const bool isFloat = n < e_max_float_props || (n >= e_ion_polarity && n < e_max_cntl_props);
    return isFloat ? firmwareWordToInt(block[position]) : static_cast<int32_t>(block[position]);
}

bool sheathGasSource(int32_t code) {
    return code == 10 || code == 14;
}

// A tune file is named within the tune folder: no folder part, no parent.
bool plainFileName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

std::string inFolder(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\')
        return folder + name;
    return folder + "/" + name;
}

// A damaged tune file's new name beside it, "<name>.damaged-<date>-<time>"
// (local time; "-2", "-3" ... after it when that name is taken), so that
// writing a default tune under the old name loses nothing. Empty when the
// rename failed.
std::string keepDamagedTuneFile(const std::string& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = path + ".damaged-" + stamp;
    std::error_code failed;
    for (int n = 1; n < 100; ++n) {
        const std::string target = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (std::filesystem::exists(target, failed))
            continue;
        std::filesystem::rename(path, target, failed);
        return failed ? std::string() : target;
    }
    return {};
}

bool tuneFileIsThere(const std::string& path) {
    std::error_code failed;
    return std::filesystem::is_regular_file(path, failed);
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// ------------------------------------------------------------- ion source

HRESULT CDataInstance::GetInstrumentIonSource(int32_t* value) const {
    if (!value)
        return E_POINTER;
    const int32_t configured = m_nIonSourceType;
    *value = configured < 0 ? -1 : hostIonSource(configured);
    return S_OK;
}

int32_t CDataInstance::GetActualSprayChamber() const {
    CTraceScope scope(3, "CDataInstance::GetActualSprayChamber");
    const int32_t value = hostIonSource(m_nIonSourceType);
    scope.TracePrint("Return=%d", value);
    return value;
}

void CDataInstance::NotifySprayChamType() {
    BrolNotifyActualChanged(WellKnownParameterIndexes::actual("SprayChamType"),
                            static_cast<double>(GetActualSprayChamber()));
}

HRESULT CDataInstance::PutInstrumentIonSource(int32_t frameworkCode) {
    CTraceScope scope(1, "CDataInstance::PutInstrumentIonSource");
    int32_t chamber = 0;
    int32_t reported = 0;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (m_LastControlBlock.size() < kBlockWords * 2)
            return E_ACCESSDENIED;
        chamber = blockInt(m_LastControlBlock, kWordSprayChamber, kWordSprayChamber);
        reported = blockInt(m_LastControlBlock, kBlockWords + kWordSprayChamber, kWordSprayChamber);
    }
    scope.TracePrint("newVal=%d, e_sprayChamberType=%d", frameworkCode, chamber);
    const int32_t modelClass = globalEnumMSInstumentType;
    if ((modelClass == 1 || modelClass == 2) && reported != -1)
        return E_ACCESSDENIED;
    m_nIonSourceType = GetFWSprayChamType(frameworkCode);
    BrolNotifyActualChangedLusk(IDS_LOC_IONSOURCE, Variant(m_nIonSourceType.load()));
    scope.TracePrint("New m_CurrentSprayChamType=%d", m_nIonSourceType.load());
    PutIonSourceToRegistry(m_nIonSourceType);
    UpdateIonSource();
    NotifySprayChamType();
    return S_OK;
}

HRESULT CDataInstance::UpdateIonSource() {
    CTraceScope scope(6, "CDataInstance::UpdateIonSource");
    const int32_t setpoint = GetSetpointSprayChamber();
    const int32_t actual = m_nIonSourceType;
    bool standby = false;
    bool haveBlock;
    {
        CriticalSectionLock lock(g_csGlobal);
        haveBlock = !m_LastControlBlock.empty();
    }
    Variant readback;
    if (haveBlock && FAILED(ActualValueFromKeelboard(
                         WellKnownParameterIndexes::actual("SprayChamType"), &readback))) {
        scope.TracePrint("GotoStanby == TRUE 1 ");
        standby = true;
    } else {
        const bool notSame = (States().NotReadyWord() & kNotReadyIonSource) != 0;
        scope.TracePrint("lSetpointIonSource=%d, lActualIonSource=%d", setpoint, actual);
        if (notSame && setpoint == actual) {
            scope.TracePrint("NotReady_IonSourceNotSame == FALSE");
            UpdateNotReadyStates(kNotReadyIonSource, 0);
        } else if (!notSame && setpoint != actual) {
            scope.TracePrint("GotoStanby == TRUE 2");
            standby = true;
        }
    }
    BrolNotifyActualChangedLusk(IDS_LOC_IONSOURCE, Variant(actual));
    if (standby) {
        scope.TracePrint("Going to Standby");
        int32_t state;
        {
            CriticalSectionLock lock(g_csGlobal);
            state = m_MSStates.get_ControlState();
        }
        if (state == ACQ_Undetermined || state == ACQ_Operating || state == ACQ_Faulting) {
            scope.TracePrint("Going into Standby");
            PutControlState(ACQ_Standby);
        }
        UpdateNotReadyStates(kNotReadyIonSource, 1);
    }
    return S_OK;
}

void CDataInstance::PutIonSourceToRegistry(int32_t code) {
    CTraceScope scope(4, "CDataInstance::PutIonSourceToRegistry");
    g_ConfigFile.SetValue("IonSourceType", cFormat("%ld", static_cast<long>(code)).c_str());
}

void CDataInstance::PutControlStateToRegistry(int32_t state) {
    CTraceScope scope(4, "CDataInstance::PutControlStateToRegistry");
    if (m_bSuppressControlStateWriteBack)
        return;
    int32_t stored = -1;
    if (state == ACQ_Operating)
        stored = ACQ_Operate;
    else if (state == ACQ_Off)
        stored = ACQ_PoweredOff;
    else if (state == ACQ_StandingBy)
        stored = ACQ_Standby;
    if (stored >= 0)
        g_ConfigFile.SetValue("ControlState", stored);
}

// ------------------------------------------------------- view and tune file

HRESULT CDataInstance::WriteMethodValue(const char* name, const Variant& value) {
    if (!m_pIQvlMSSetpoints)
        return E_POINTER;
    int32_t index = -1;
    HRESULT hr = m_pIQvlMSSetpoints->SetpointIndex(Bstr(name), &index);
    if (SUCCEEDED(hr))
        hr = m_pIQvlMSSetpoints->put_SetpointValue(index, 0, 0, value);
    return hr;
}

HRESULT CDataInstance::PutViewContext(int32_t view) {
    CTraceScope scope(9, "CDataInstance::PutViewContext");
    if (view == m_nViewContext)
        return S_OK;
    m_nViewContext = view;
    const HRESULT hr = WriteMethodValue("ViewContext", Variant(static_cast<int16_t>(view)));
    if (SUCCEEDED(hr)) {
        UpdateIonSource();
        UpdateFastPolarityState();
        g_ConfigFile.SetValue("ViewContext", view);
        NewTimeSegment();
        if (m_pMinMaxRangeDisplay)
            m_pMinMaxRangeDisplay->PutViewContext(view);
        if (view == 0 && m_nCurrentTimeSegment != 0)
            m_bSendAllTimeSegments = true;
    }
    return hr;
}

HRESULT CDataInstance::ReadTuneModePolarity() {
    CTraceScope scope(5, "CDataInstance::ReadTuneModePolarity");
    Variant fast;
    HRESULT hr = ReadMethodValue("FastPolarityTuneEnabled", 0, 0, &fast);
    m_nFastPolarityEnabledInTuneMode = SUCCEEDED(hr) && methodInt(fast) == -1 ? 1 : 0;
    scope.TracePrint("FastPolarityEnabledInTuneMode = %d", m_nFastPolarityEnabledInTuneMode.load());
    if (FAILED(hr))
        return hr;
    Variant polarity;
    hr = ReadMethodValue("PolarityTune", 0, 0, &polarity);
    scope.TracePrint("ionpolarity = %d", SUCCEEDED(hr) ? methodInt(polarity) : 0);
    if (SUCCEEDED(hr))
        m_nIonPolarityInTuneMode = methodInt(polarity) != 0 ? 1 : 0;
    return hr;
}

HRESULT CDataInstance::ReadTransientLength() {
    Variant length;
    HRESULT hr = ReadMethodValue("enumLenOfTrans", 0, 0, &length);
    if (SUCCEEDED(hr)) {
        m_nTransientLengthIndex = static_cast<int16_t>(methodInt(length));
        hr = NotifyMassRangeChanged();
    }
    return hr;
}

HRESULT CDataInstance::LoadTuneFileFromFolder(bool traceName) {
    CTraceScope scope(5, "CDataInstance::LoadTuneFileFromFolder");
    bool loaded = false;
    char stored[kTuneFileChars + 1] = {};
    std::string path;
    // A tune file that is there but does not load is damaged; the user is
    // told which one and what was loaded in its place.
    std::vector<std::string> notices;
    std::string damagedConfigured;
    if (g_ConfigFile.GetValue("TuneFile", stored, sizeof stored) && stored[0] != '\0') {
        if (plainFileName(stored)) {
            path = inFolder(m_strTuneFolder, stored);
            if (traceName)
                scope.TracePrint("TuneFileName = %s", path.c_str());
            const bool read =
                m_pIQvlMSSTune && SUCCEEDED(m_pIQvlMSSTune->LoadTuneFromFile(Bstr(path)));
            loaded = read && SUCCEEDED(TimeToMassUpdateBinWidth(m_pIQvlMSSetpoints.get()));
            if (!read && m_pIQvlMSSTune && tuneFileIsThere(path))
                damagedConfigured = path;
        } else {
            scope.TracePrint("TuneFile %s is not a file of the tune folder", stored);
        }
    }
    if (!loaded) {
        int32_t index = -1;
        Variant name;
        if (m_pIQvlMSSetpoints &&
            SUCCEEDED(m_pIQvlMSSetpoints->SetpointIndex(Bstr("TuneFileName"), &index)) &&
            SUCCEEDED(m_pIQvlMSSetpoints->SetpointDefaultValue(index, &name)) &&
            name.vt() == VT_BSTR && plainFileName(name.bstrVal().str())) {
            path = inFolder(m_strTuneFolder, name.bstrVal().str());
            loaded = m_pIQvlMSSTune && SUCCEEDED(m_pIQvlMSSTune->LoadTuneFromFile(Bstr(path)));
        }
    }
    // Reported as a message without id; a damaged file's is kept as well.
    const auto notice = [&](int32_t id, std::initializer_list<std::string_view> values) {
        std::string text;
        if (m_pMessageModule)
            if (auto format = m_pMessageModule->text(id))
                text = substituteMessage(*format, values);
        QvlMSReportError(kSeverityInformation, 0, text.c_str(), kSourceGeneral);
        if (id != kDefaultTuneCreated)
            notices.push_back(text);
    };
    if (!damagedConfigured.empty() && damagedConfigured != path)
        notice(kDamagedTuneReplacedByFile, {damagedConfigured, path});
    if (!loaded && !path.empty()) {
        std::string keptAs;
        if (m_pIQvlMSSTune && tuneFileIsThere(path)) {
            // Damaged: kept beside under its own name before a default is
            // written under this one; when it cannot be kept, nothing is.
            keptAs = keepDamagedTuneFile(path);
            if (keptAs.empty()) {
                notice(kDamagedTuneNotKept, {path});
                UpdateNotReadyStates(kNotReadyTuneFile, 1);
                SetTuneFileNotice(notices);
                return S_OK;
            }
        }
        if (m_pIQvlMSSTune && SUCCEEDED(m_pIQvlMSSTune->SaveTuneToFile(Bstr(path)))) {
            if (keptAs.empty())
                notice(kDefaultTuneCreated, {path});
            else
                notice(kDamagedTuneKeptAndDefaultCreated, {path, keptAs});
        } else {
            UpdateNotReadyStates(kNotReadyTuneFile, 1);
        }
    } else if (!loaded) {
        UpdateNotReadyStates(kNotReadyTuneFile, 1);
    }
    SetTuneFileNotice(notices);
    return S_OK;
}

void CDataInstance::SetTuneFileNotice(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    CriticalSectionLock lock(g_csGlobal);
    m_strTuneFileNotice = std::move(text);
}

std::string CDataInstance::TuneFileNotice() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_strTuneFileNotice;
}

HRESULT CDataInstance::InitializeTuneFileDetailsFromRegistry() {
    CTraceScope scope(5, "CDataInstance::InitializeTuneFileDetailsFromRegistry");
    LoadTuneFileFromFolder(true);
    HRESULT hr = ReadTuneModePolarity();
    if (SUCCEEDED(hr))
        hr = ReadTransientLength();
    if (SUCCEEDED(hr))
        hr = WriteMethodValue("ViewContext", Variant(static_cast<int16_t>(m_nViewContext.load())));
    return hr;
}

HRESULT CDataInstance::ReloadTuneFile() {
    CTraceScope scope(5, "CDataInstance::ReloadTuneFile");
    LoadTuneFileFromFolder(false);
    ReadTransientLength();
    WriteMethodValue("ViewContext", Variant(static_cast<int16_t>(m_nViewContext.load())));
    return ReconnectKeelboard();
}

HRESULT CDataInstance::LoadTuneFileName(const Variant& value) {
    CTraceScope scope(7, "CDataInstance::LoadTuneFileName");
    if (value.vt() != VT_BSTR)
        return E_INVALIDARG;
    const std::string name = value.bstrVal().str();
    Variant current;
    if (SUCCEEDED(ReadMethodValue("TuneFileName", 0, 0, &current)) && current.vt() == VT_BSTR &&
        equalIgnoringCase(current.bstrVal().str(), name))
        return S_OK;
    if (!plainFileName(name))
        return E_INVALIDARG;
    if (!m_pIQvlMSSTune)
        return E_POINTER;
    HRESULT hr = m_pIQvlMSSTune->LoadTuneFromFile(Bstr(inFolder(m_strTuneFolder, name)));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = ReadTransientLength()))
        return hr;
    UpdateNotReadyStates(kNotReadyTuneFile, 0);
    if (FAILED(hr = TimeToMassUpdateBinWidth(m_pIQvlMSSetpoints.get())))
        return hr;
    if (FAILED(hr = ReadTuneModePolarity()))
        return hr;
    return WriteMethodValue("TuneFileName", value);
}

// ------------------------------------------------------------- mass range

double CDataInstance::GetMassRangeDescription(Bstr* text) {
    const int32_t index = m_nTransientLengthIndex;
    if (index == 0) {
        if (text)
            *text = Bstr("Low (1700)");
        return 1700.0;
    }
    if (index == 2) {
        double maximum = 10000.0;
        int32_t setpoint = -1;
        if (!m_pIQvlMSSetpoints ||
            FAILED(m_pIQvlMSSetpoints->SetpointIndex(Bstr("MaxRangeTOF"), &setpoint)) ||
            FAILED(m_pIQvlMSSetpoints->SetpointMax(setpoint, &maximum)))
            maximum = 10000.0;
        if (text)
            *text = Bstr(cFormat("High (%d)", checkedDoubleToInt(maximum)));
        return maximum;
    }
    if (text)
        *text = Bstr("Standard (3200)");
    return 3200.0;
}

// --------------------------------------------------------- inlet controls

HRESULT CDataInstance::GetCalibrateSolution(int32_t* value) const {
    CTraceScope scope(7, "CDataInstance::GetCalibrateSolution");
    if (!value)
        return E_POINTER;
    *value = m_nCalibrateSolution;
    scope.TracePrint("GetCalibrateSolution=%d", *value);
    return S_OK;
}

HRESULT CDataInstance::GetLCStreamToMS(int32_t* value) const {
    CTraceScope scope(7, "CDataInstance::GetLCStreamToMS");
    if (!value)
        return E_POINTER;
    *value = m_nLCStreamToMS != 0 ? 1 : 0;
    scope.TracePrint("GetLCStreamToMS=%d", *value);
    return S_OK;
}

HRESULT CDataInstance::GetAPPIUVOn(int32_t* value) const {
    if (!value)
        return E_POINTER;
    CriticalSectionLock lock(g_csGlobal);
    if (m_LastControlBlock.size() > kBlockWords + kWordAppiLamp)
        *value = blockInt(m_LastControlBlock, kBlockWords + kWordAppiLamp, kWordAppiLamp);
    else
        *value = m_bAppiLampOn ? 1 : 0;
    return S_OK;
}

HRESULT CDataInstance::QueueInletAtom() {
    return UpdateAtomIndexValueToKeelboard(-1, m_nCurrentTimeSegment, -1, 0.0);
}

HRESULT CDataInstance::PutCalibrateSolution(int32_t selection) {
    CTraceScope scope(7, "CDataInstance::PutCalibrateSolution");
    if (selection == m_nCalibrateSolution)
        return S_OK;
    m_nCalibrateSolution = selection;
    bool streamOff = false;
    if (selection == 2 && m_nLCStreamToMS == 1) {
        m_nLCStreamToMS = 0;
        streamOff = true;
    }
    UpdateTimeEvents(kEventFlushLines);
    const HRESULT hr = QueueInletAtom();
    if (streamOff)
        BrolNotifyLCStreamToMS();
    BrolNotifyCalibrateSolution();
    return hr;
}

HRESULT CDataInstance::PutLCStreamToMS(int32_t on) {
    CTraceScope scope(7, "CDataInstance::PutLCStreamToMS");
    if ((on != 0) == (m_nLCStreamToMS != 0))
        return S_OK;
    m_nLCStreamToMS = on != 0 ? 1 : 0;
    UpdateTimeEvents(kEventFlushLines);
    const HRESULT hr = QueueInletAtom();
    BrolNotifyLCStreamToMS();
    return hr;
}

HRESULT CDataInstance::PutAPPIUVOn(int32_t on) {
    CTraceScope scope(7, "CDataInstance::PutAPPIUVOn");
    if (m_nIonSourceType != kIonSourceAppi || m_bDataFilesOpen || (on != 0) == m_bAppiLampOn)
        return S_OK;
    m_bAppiLampOn = on != 0;
    if (on == 1)
        UpdateTimeEvents(kEventAppiLamp);
    return QueueInletAtom();
}

HRESULT CDataInstance::OverrideLCStreamAndCDS(std::vector<uint32_t>* atom, int32_t ts) {
    CTraceScope scope(5, "CDataInstance::OverrideLCStreamAndCDS");
    const bool stream = m_nLCStreamToMS != 0;
    const bool running = m_bDataFilesOpen;
    scope.TracePrint("currentTimeSegment=%d, TimeSegmentIndex=%d", m_nCurrentTimeSegment.load(),
                     ts);
    scope.TracePrint(stream ? "LCStreamToMS is ON" : "LCStreamToMS is OFF");
    scope.TracePrint("m_bRunning = %d", running ? 1 : 0);
    if (!running) {
        SetBlockWord(atom, kWordLCStream, stream ? 1.0f : 0.0f);
        scope.TracePrint(stream ? "New LCStreamToMS is now ON" : "New LCStreamToMS is now OFF");
    }
    scope.TracePrint("Current nebPressure= %f", GetBlockWord(atom, kWordNebulizer));
    const int32_t source = m_nIonSourceType;
    if (running || (ts != 0 && ts != m_nCurrentTimeSegment)) {
        Variant cds;
        const HRESULT hr = ReadMethodValue("CDS", ts, 0, &cds);
        if (FAILED(hr))
            return hr;
        if (methodInt(cds) == 2 && !sheathGasSource(source)) {
            SetBlockWord(atom, kWordNebulizer, 0.0f);
            scope.TracePrint("Overriding nebulizer pressure to 0");
        }
        return S_OK;
    }
    switch (m_nCalibrateSolution) {
    case 1:
        SetBlockWord(atom, kWordCalibrant, 1.0f);
        scope.TracePrint("MS Calibrate A is used");
        break;
    case 2:
        SetBlockWord(atom, kWordCalibrant, 2.0f);
        if (m_nViewContext == 1 && !sheathGasSource(source)) {
            SetBlockWord(atom, kWordNebulizer, 0.0f);
            scope.TracePrint("Overriding nebulizer pressure to 0");
        }
        scope.TracePrint("Calibrate B is used");
        break;
    default:
        SetBlockWord(atom, kWordCalibrant, 0.0f);
        scope.TracePrint("Calibrate are OFF");
        break;
    }
    if (source == kIonSourceAppi) {
        SetBlockWord(atom, kWordAppiLamp, m_bAppiLampOn ? 1.0f : 0.0f);
        scope.TracePrint("APPI UV Lamp is On");
    }
    return S_OK;
}

HRESULT CDataInstance::UpdateStorageMode() {
    Variant mode;
    const HRESULT hr = ReadMethodValue("StorageMode", 0, 0, &mode);
    if (SUCCEEDED(hr)) {
        CriticalSectionLock lock(g_csGlobal);
        m_nStorageModeCache = static_cast<int16_t>(methodInt(mode));
    }
    return hr;
}

void CDataInstance::PutObjType(const Bstr& text) {
    SetFrameworkInstrumentClass(text.str() == "442" ? 1 : 0);
}

// -------------------------------------------------------- small accessors

HRESULT CDataInstance::SetBlockWord(std::vector<uint32_t>* atom, int32_t n, float value) {
    if (!atom || n < 0 || static_cast<size_t>(kAtomHeaderWords + n) >= atom->size())
        return E_POINTER;
    (*atom)[static_cast<size_t>(kAtomHeaderWords + n)] = std::bit_cast<uint32_t>(value);
    return S_OK;
}

HRESULT CDataInstance::SetBlockWordInt(std::vector<uint32_t>* atom, int32_t n, int32_t value) {
    if (!atom || n < 0 || static_cast<size_t>(kAtomHeaderWords + n) >= atom->size())
        return E_POINTER;
    (*atom)[static_cast<size_t>(kAtomHeaderWords + n)] = static_cast<uint32_t>(value);
    return S_OK;
}

double CDataInstance::GetBlockWord(const std::vector<uint32_t>* atom, int32_t n) {
    if (!atom || n < 0 || static_cast<size_t>(kAtomHeaderWords + n) >= atom->size())
        return 0.0;
    return static_cast<double>(
        std::bit_cast<float>((*atom)[static_cast<size_t>(kAtomHeaderWords + n)]));
}
