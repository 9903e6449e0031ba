// The editor tests' doubles and fixture.
#include "editorTestSupport.h"

#include <algorithm>

#include "Pendrowe.h"
#include "QvlTskMTCalc.h"
#include "classRegistry.h"
#include "com/CMarrowick.h"
#include "diagnostics/Log_File.h"
#include "safeArray.h"

namespace {

Variant stringArray(const std::vector<std::string>& items) {
    SafeArray array = SafeArray::vector(VT_BSTR, static_cast<uint32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) {
        const int32_t index[] = {static_cast<int32_t>(i)};
        array.putElement(index, Variant(items[i].c_str()));
    }
    return Variant(std::move(array));
}

std::string trimmedUpper(const std::string& text) {
    const size_t begin = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    std::string out = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

} // namespace

void EditorDriverDouble::set(const std::string& name, const Variant& value, int32_t ts,
                             int32_t ss) {
    ASSERT_EQ(put_SetpointValue(indexOf(name), ts, ss, value), S_OK) << name;
}

HRESULT EditorDriverDouble::MSOptionList(Variant* options) {
    if (!options)
        return E_POINTER;
    *options = stringArray(msOptions);
    return S_OK;
}

HRESULT EditorDriverDouble::GetCalibrationCoefficients(int32_t, IUnknown** calculator) {
    if (!calculator)
        return E_POINTER;
    ComPtr<IUnknown> created;
    const HRESULT hr = createInstance(CLSID_QvlTskMTCalc, created, CLSCTX_INPROC_SERVER);
    *calculator = created.detach();
    return hr;
}

HRESULT EditorDriverDouble::PutCurrentTimeSegment(int32_t ts) {
    currentSegmentsPut.push_back(ts);
    currentSegment = ts;
    // The driver reports the move on its own connection point, inside this call.
    notify("CurrentTimeSegment", Variant(static_cast<double>(ts)));
    return S_OK;
}

HRESULT EditorDriverDouble::GetCurrentTimeSegment(int32_t* ts) {
    if (!ts)
        return E_POINTER;
    *ts = currentSegment;
    return S_OK;
}

HRESULT EditorDriverDouble::Get(const Bstr& location, int32_t element, Variant* value) {
    if (!value)
        return E_POINTER;
    if (trimmedUpper(location.str()) == "OBJTYPE") {
        *value = Variant(objType);
        return S_OK;
    }
    return CFakeMethodObject::Get(location, element, value);
}

HRESULT EditorDriverDouble::SetpointMax(int32_t index, double* max) {
    if (max && numPtsMax && index == indexOf("numPts")) {
        *max = *numPtsMax;
        return S_OK;
    }
    return CFakeMethodObject::SetpointMax(index, max);
}

HRESULT EditorDriverDouble::SetpointUnits(int32_t index, Bstr* units) {
    for (const auto& [name, text] : unitTexts) {
        if (units && index == indexOf(name)) {
            *units = Bstr(text);
            return S_OK;
        }
    }
    return CFakeMethodObject::SetpointUnits(index, units);
}

HRESULT EditorDriverDouble::get_CalibrateSolution(MSCalibrateSolution* solution) {
    if (!solution)
        return E_POINTER;
    *solution = calibrant;
    return S_OK;
}

HRESULT EditorDriverDouble::put_CalibrateSolution(MSCalibrateSolution solution) {
    calibrant = solution;
    controlPuts.push_back("CalibrateSolution=" + std::to_string(solution));
    return S_OK;
}

HRESULT EditorDriverDouble::put_LCStreamToMS(int32_t toMS) {
    controlPuts.push_back("LCStreamToMS=" + std::to_string(toMS));
    return S_OK;
}

HRESULT EditorDriverDouble::get_ViewContext(ViewContext* v) {
    if (!v)
        return E_POINTER;
    *v = view;
    return S_OK;
}

HRESULT EditorDriverDouble::put_ViewContext(ViewContext v) {
    view = v;
    return S_OK;
}

HRESULT EditorDriverDouble::IsDDInOfflineMethodEditorMode(int32_t* value) {
    if (!value)
        return E_POINTER;
    *value = offline;
    return S_OK;
}

HRESULT EditorDriverDouble::DoOperation(const Bstr& component, int32_t operation, Variant* first,
                                        Variant* second, Variant* third, Variant* fourth,
                                        int32_t* returnCode) {
    if (!returnCode || !first || !second || !third || !fourth)
        return E_POINTER;
    operations.push_back({component.str(), operation, *first, *second, *third, *fourth});
    *returnCode = saveResult;
    return S_OK;
}

HRESULT MethodAccessDouble::Get(const Bstr& location, int32_t, Variant* value) {
    if (!value)
        return E_POINTER;
    if (location.str() != "ObjType")
        return E_INVALIDARG;
    *value = objType;
    return S_OK;
}

HRESULT ContextInfoDouble::get_Name(Bstr* out) {
    if (!out)
        return E_POINTER;
    *out = Bstr(name);
    return S_OK;
}

HRESULT ContextInfoDouble::get_DisplayName(Bstr* out) {
    if (!out)
        return E_POINTER;
    *out = Bstr(name + " context");
    return S_OK;
}

HRESULT ContextInfoDouble::GetActionsAndPrivileges(Variant* actionsOut, Variant* privileges) {
    if (!actionsOut || !privileges)
        return E_POINTER;
    *actionsOut = stringArray(actions);
    *privileges = stringArray({});
    return S_OK;
}

EditorTest::EditorTest(const char* instrumentType)
    : EditorTest(makeComObject<EditorDriverDouble>(), instrumentType) {}

EditorTest::EditorTest(ComPtr<EditorDriverDouble> driverDouble, const char* instrumentType)
    : typeSetting("QTOF_INSTRUMENT_TYPE", instrumentType), driver(std::move(driverDouble)) {
    registration.emplace(kQTofDeviceId, static_cast<IBrolDataAccess*>(driver.get()));
}

EditorTest::~EditorTest() {
    registration.reset();
    executor->close();
}

ComPtr<UserControl1> EditorTest::makeEditor() {
    return makeComObject<UserControl1>(pages);
}

void EditorTest::bind(UserControl1& editor) {
    ASSERT_EQ(editor.SetDeviceDriver(static_cast<IBrolInstrumentComponent*>(driver.get())), S_OK);
}

bool EditorTest::traced(const std::string& text) const {
    return tracedCount(text) > 0;
}

size_t EditorTest::tracedCount(const std::string& text) const {
    return countTraced(traces, text);
}

size_t countTraced(const TraceCapture& traces, const std::string& text) {
    return traces.count(text);
}

std::shared_ptr<Recordset> bindTimeSegments(UserControl1& editor, int segments) {
    auto table = std::make_shared<Recordset>();
    EXPECT_EQ(table->appendField(grid::kTimeColumn, adDouble), S_OK);
    EXPECT_EQ(table->open(), S_OK);
    for (int row = 0; row < segments; ++row) {
        table->addNew();
        table->setValue(grid::kTimeColumn, Variant(double(row)));
        table->update();
    }
    editor.form.get<GridModel>(grid::TimeSegments).setDataSource(table);
    return table;
}

RedrawCounter::RedrawCounter(GridModel& grid)
    : connection_(grid.Changed.connect([this](const GridChange& change) {
          if (change.kind == GridChange::Redraw)
              ++count;
      })) {}

RealDriverTest::RealDriverTest() {
    setDataInstanceSource({});
}

RealDriverTest::~RealDriverTest() {
    stopDriver();
    Log_File::Close();
    executor->close();
}

void RealDriverTest::stopDriver() {
    editor.reset();
    registration.reset();
    control.reset();
    setpoints.reset();
    component.reset();
    driver.reset();
}

void RealDriverTest::startDriver(bool offline) {
    if (driver)
        return;
    ASSERT_EQ(createInstance(CLSID_Marrowick, driver, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(driver.queryInterface(component), S_OK);
    ASSERT_EQ(driver.queryInterface(setpoints), S_OK);
    ASSERT_EQ(driver.queryInterface(control), S_OK);
    if (offline) {
        Variant none, token, serial, technique;
        int32_t result = -1;
        ASSERT_EQ(component->DoOperation(Bstr(""), 0, &none, &token, &serial, &technique, &result),
                  S_OK);
    }
    registration.emplace(kQTofDeviceId, driver.get());
}

void RealDriverTest::bind(UserControl1& target) {
    ASSERT_EQ(target.SetDeviceDriver(component.get()), S_OK);
}

ComPtr<IBrolDataAccess> RealDriverTest::newMethod() {
    ComPtr<IBrolDataAccess> method;
    EXPECT_EQ(createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER), S_OK);
    return method;
}

int32_t RealDriverTest::indexOf(const std::string& name) {
    int32_t index = -1;
    EXPECT_EQ(setpoints->SetpointIndex(Bstr(name), &index), S_OK) << name;
    return index;
}

void RealDriverTest::setSetpoint(const std::string& name, const Variant& value, int32_t ts) {
    ASSERT_EQ(setpoints->put_SetpointValue(indexOf(name), ts, 0, value), S_OK) << name;
}

Variant RealDriverTest::setpoint(IUnknown* method, const std::string& name, int32_t ts) {
    ComPtr<IQvlMSSetpoints> of;
    EXPECT_EQ(ComPtr<IUnknown>(method).queryInterface(of), S_OK);
    Variant value;
    if (of) {
        EXPECT_EQ(of->get_SetpointValue(indexOf(name), ts, 0, &value), S_OK) << name;
    }
    return value;
}

bool RealDriverTest::traced(const std::string& text) const {
    return countTraced(traces, text) > 0;
}
