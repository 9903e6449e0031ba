// The sample optimisation table's build from the framework's sample cells
// (CSampleChromData.h).
#include "parameters/CSampleChromData.h"

#include <charconv>
#include <optional>
#include <utility>

#include "BrolNotify.h"
#include "CTraceScope.h"
#include "QvlMSParameterInterfaces.h"
#include "asciiText.h"
#include "cLocale.h"
#include "criticalSection.h"
#include "messageCatalogue.h"
#include "parameters/printFormat.h"

namespace {

constexpr size_t kLongestItem = 29; // items of 30 characters or more are passed over
constexpr int32_t kAllSegmentsMessage = 8713;
constexpr int32_t kOverrideMessage = 8712;
constexpr int32_t kScanSegments = 4;

// The longest run at the front of `text` of characters in `set` (the scan
// "%[set]", which needs at least one); removed from `text`.
std::optional<std::string_view> takeRun(std::string_view& text, std::string_view set) {
    size_t n = 0;
    while (n < text.size() && set.find(text[n]) != std::string_view::npos)
        ++n;
    if (n == 0)
        return std::nullopt;
    const std::string_view run = text.substr(0, n);
    text.remove_prefix(n);
    return run;
}

// The fields of "%[*.-0123456789]:%[*1234]:%[.-0123456789]" in order, as
// many as the scan assigns.
std::vector<std::string_view> scanItem(std::string_view item) {
    std::vector<std::string_view> fields;
    const std::string_view sets[] = {"*.-0123456789", "*1234", ".-0123456789"};
    for (size_t i = 0; i < std::size(sets); ++i) {
        if (i > 0) {
            if (item.empty() || item.front() != ':')
                break;
            item.remove_prefix(1);
        }
        const std::optional<std::string_view> run = takeRun(item, sets[i]);
        if (!run)
            break;
        fields.push_back(*run);
    }
    return fields;
}

// "*" is -1 (all); a whole number n from 1 on is n - 1; anything else is refused.
std::optional<int32_t> segmentOf(std::string_view text) {
    if (text == "*")
        return -1;
    int32_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1)
        return std::nullopt;
    return n - 1;
}

struct Candidate {
    int32_t index;
    int32_t kind; // 0 setpoint, 1 data-dependent setpoint
};

// The value as the parameter type stores it (false for a type without a form).
bool convertValue(int32_t type, double value, Variant* out) {
    Variant source(value);
    switch (type) {
    case 1:
        if (!(value > -2147483649.0 && value < 2147483648.0))
            return false;
        *out = Variant(static_cast<int32_t>(value)); // truncated
        return true;
    case 3:
        return SUCCEEDED(Variant::changeType(*out, source, VT_I4));
    case 2:
    case 6:
        return SUCCEEDED(Variant::changeType(*out, source, VT_I2));
    case 4:
        *out = source;
        return true;
    default:
        return false;
    }
}

} // namespace

bool ParseSampleValueItem(std::string_view item, int32_t timeSegments, SampleValueItem* parsed) {
    if (item.size() > kLongestItem)
        return false;
    const std::vector<std::string_view> fields = scanItem(item);
    std::string_view ts = "*";
    std::string_view ss = "*";
    std::string_view value;
    if (fields.size() == 3) {
        ts = fields[0];
        ss = fields[1];
        value = fields[2];
    } else if (fields.size() == 1) {
        value = fields[0];
    } else {
        return false;
    }
    const std::optional<int32_t> timeSegment = segmentOf(ts);
    const std::optional<int32_t> scanSegment = segmentOf(ss);
    if (!timeSegment || *timeSegment >= timeSegments || !scanSegment ||
        *scanSegment >= kScanSegments)
        return false;
    double number = 0.0;
    if (!cParseDouble(value, &number))
        return false;
    parsed->timeSegment = *timeSegment;
    parsed->scanSegment = *scanSegment;
    parsed->value = number;
    parsed->timeSegmentText = std::string(ts);
    parsed->scanSegmentText = std::string(ss);
    return true;
}

HRESULT CSampleChromData::CreateSampleChromDataTable(IBrolDataAccess* sample,
                                                     IQvlMSSetpoints* setpoints,
                                                     IQvlMSDataDependentExperiments* dde,
                                                     const MessageCatalogue* messages,
                                                     CriticalSection& processLock,
                                                     const SampleOverrideReport& report) {
    CTraceScope scope(5, "CSampleChromData::CreateSampleChromDataTable");
    {
        CriticalSectionLock lock(processLock);
        DestroySampleChromDataTable(setpoints);
    }
    if (!sample || !setpoints)
        return E_POINTER;

    // 2. The method's counts.
    int32_t numberOfSetpoints = 0;
    int32_t numberOfDDESetpoints = 0;
    int32_t timeSegments = 0;
    HRESULT hr = setpoints->NumberOfSetpoints(&numberOfSetpoints);
    if (SUCCEEDED(hr) && dde)
        hr = dde->NumberOfDDESetpoints(&numberOfDDESetpoints);
    if (SUCCEEDED(hr))
        hr = setpoints->NumberOfTimeSegments(&timeSegments);
    if (FAILED(hr))
        return hr;

    // 3. The sample's row count.
    Variant rows;
    hr = sample->Get(Bstr("obj[1].ndr[MSOptimParm].tabhdr[NumberOfRows]"), -1, &rows);
    if (hr != S_OK || rows.vt() != VT_I4 || rows.lVal() <= 0) {
        scope.TracePrint("NumberOfRows hr=0x%x", static_cast<unsigned>(hr));
        return hr;
    }

    // 4. The method's ion source name and polarity.
    Bstr sourceName;
    {
        ComPtr<IQvlMSGeneral> general;
        hr = ComPtr<IQvlMSSetpoints>(setpoints).queryInterface(general);
        Variant names;
        if (SUCCEEDED(hr))
            hr = general->SprayChamberNames(&names);
        int32_t chamberIndex = -1;
        Variant chamber;
        if (SUCCEEDED(hr))
            hr = setpoints->SetpointIndex(Bstr("SprayChamType"), &chamberIndex);
        if (SUCCEEDED(hr))
            hr = setpoints->get_SetpointValue(chamberIndex, 0, 0, &chamber);
        if (FAILED(hr))
            return hr;
        Variant position;
        const SafeArray* list = names.parray();
        int32_t lower = 0;
        if ((names.vt() & VT_ARRAY) && list && SUCCEEDED(list->lowerBound(1, &lower)) &&
            SUCCEEDED(Variant::changeType(position, chamber, VT_I4))) {
            const int32_t element[] = {lower + position.lVal()};
            Variant name;
            if (SUCCEEDED(list->getElement(element, name)) && name.vt() == VT_BSTR)
                sourceName = name.bstrVal();
        }
    }
    int32_t polarity = 0;
    {
        int32_t polarityIndex = -1;
        Variant value;
        Variant converted;
        if (SUCCEEDED(setpoints->SetpointIndex(Bstr("Polarity"), &polarityIndex)) &&
            SUCCEEDED(setpoints->get_SetpointValue(polarityIndex, 0, 0, &value)) &&
            SUCCEEDED(Variant::changeType(converted, value, VT_I4)))
            polarity = converted.lVal();
    }

    // 5. The report's texts.
    const std::optional<std::string> format =
        messages ? messages->text(kOverrideMessage) : std::nullopt;
    const std::optional<std::string> allSegments =
        messages ? messages->text(kAllSegmentsMessage) : std::nullopt;
    if (!format || !allSegments)
        return S_OK;

    // 6. The rows, under the lock; the reports after it.
    std::vector<std::string> reports;
    hr = S_OK;
    {
        CriticalSectionLock lock(processLock);
        const auto fail = [&](HRESULT result) {
            DestroySampleChromDataTable(setpoints);
            reports.clear();
            return result;
        };
        for (int32_t r = 1; r <= rows.lVal(); ++r) {
            Variant name;
            Variant cell;
            const HRESULT nameRead = sample->Get(
                Bstr(cFormat("obj[1].ndr[MSOptimParm].tabcell[%0d,ParmNameID]", r)), -1, &name);
            const HRESULT valueRead = sample->Get(
                Bstr(cFormat("obj[1].ndr[MSOptimParm].tabcell[%0d,ParmValue]", r)), -1, &cell);
            if (nameRead != S_OK || valueRead != S_OK || name.vt() != VT_BSTR ||
                cell.vt() != VT_BSTR)
                continue;
            const std::string label = name.bstrVal().str();
            const std::string text = cell.bstrVal().str();
            std::string_view rest = text;
            for (;;) {
                while (!rest.empty() && isAsciiSpace(rest.front()))
                    rest.remove_prefix(1);
                while (!rest.empty() && isAsciiSpace(rest.back()))
                    rest.remove_suffix(1);
                if (rest.empty())
                    break;
                const size_t end = rest.find(';');
                const std::string_view item = rest.substr(0, end);
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
                SampleValueItem parsed;
                if (item.empty() || !ParseSampleValueItem(item, timeSegments, &parsed))
                    continue;

                // The parameters the item names.
                std::vector<Candidate> found;
                for (int32_t i = 0; i < numberOfSetpoints && found.empty(); ++i) {
                    Bstr candidate;
                    if (FAILED(hr = setpoints->SetpointLabel(i, &candidate)))
                        return fail(hr);
                    if (!equalsIgnoringAsciiCase(candidate.str(), label))
                        continue;
                    VARIANT_BOOL forSource = VARIANT_FALSE;
                    VARIANT_BOOL forPolarity = VARIANT_FALSE;
                    double minimum = 0.0;
                    double maximum = 0.0;
                    if (FAILED(
                            hr = setpoints->SetpointIsValidForSource(i, sourceName, &forSource)) ||
                        FAILED(hr = setpoints->SetpointIsValidForPolarity(i, polarity,
                                                                          &forPolarity)) ||
                        FAILED(hr = setpoints->SetpointMin(i, &minimum)) ||
                        FAILED(hr = setpoints->SetpointMax(i, &maximum)))
                        return fail(hr);
                    if (forSource != VARIANT_FALSE && forPolarity != VARIANT_FALSE &&
                        parsed.value >= minimum && parsed.value <= maximum)
                        found.push_back({i, 0});
                }
                // Only when no setpoint qualifies: every data-dependent one that does.
                if (found.empty() && dde) {
                    for (int32_t i = 0; i < numberOfDDESetpoints; ++i) {
                        Bstr candidate;
                        if (FAILED(hr = dde->DDESetpointLabel(i, &candidate)))
                            return fail(hr);
                        if (candidate.str() != label)
                            continue;
                        double minimum = 0.0;
                        double maximum = 0.0;
                        if (FAILED(hr = dde->DDESetpointMin(i, &minimum)) ||
                            FAILED(hr = dde->DDESetpointMax(i, &maximum)))
                            return fail(hr);
                        if (parsed.value >= minimum && parsed.value <= maximum)
                            found.push_back({i, 1});
                    }
                }

                for (const Candidate& c : found) {
                    int32_t type = 0;
                    Bstr printFormat;
                    Bstr units;
                    Bstr parameterLabel;
                    if (c.kind == 0) {
                        if (FAILED(hr = setpoints->SetpointType(c.index, &type)) ||
                            FAILED(hr = setpoints->SetpointPrintFormat(c.index, &printFormat)) ||
                            FAILED(hr = setpoints->SetpointUnits(c.index, &units)) ||
                            FAILED(hr = setpoints->SetpointLabel(c.index, &parameterLabel)))
                            return fail(hr);
                    } else if (FAILED(hr = dde->DDESetpointType(c.index, &type)) ||
                               FAILED(hr = dde->DDESetpointPrintFormat(c.index, &printFormat)) ||
                               FAILED(hr = dde->DDESetpointUnits(c.index, &units)) ||
                               FAILED(hr = dde->DDESetpointLabel(c.index, &parameterLabel))) {
                        return fail(hr);
                    }
                    SampleChromRow row;
                    row.parameterIndex = c.index;
                    row.timeSegment = parsed.timeSegment;
                    row.scanSegment = parsed.scanSegment;
                    row.kind = c.kind;
                    row.typeCode = type;
                    if (!convertValue(type, parsed.value, &row.value)) {
                        scope.TracePrint("Parameter type %d has no value form", type);
                        return fail(S_OK);
                    }
                    AddRow(std::move(row));
                    const std::string value = printWithFormat(printFormat.str(), parsed.value);
                    reports.push_back(substituteMessage(
                        *format, {parameterLabel.str(),
                                  parsed.timeSegment < 0 ? *allSegments : parsed.timeSegmentText,
                                  parsed.scanSegment < 0 ? *allSegments : parsed.scanSegmentText,
                                  value, units.str()}));
                }
            }
        }
    }
    for (const std::string& text : reports)
        if (report)
            report(text);
    return S_OK;
}
