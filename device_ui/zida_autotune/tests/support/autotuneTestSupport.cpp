// Support for the autotune server's tests (see autotuneTestSupport.h).
#include "autotuneTestSupport.h"

#include <cmath>
#include <optional>

#include "tuneErrors.h"

namespace {

constexpr int kNudgeSeconds = 5;

// Where a text element <name>value</name> (a value without markup) lies.
struct ElementSpan {
    size_t from, to;           // the element, tags included
    size_t valueFrom, valueTo; // its value
};

std::optional<ElementSpan> findElement(const std::string& text, const std::string& name,
                                       size_t from = 0) {
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    for (size_t at = text.find(open, from); at != std::string::npos; at = text.find(open, at + 1)) {
        const size_t valueFrom = at + open.size();
        const size_t valueTo = text.find('<', valueFrom);
        if (valueTo != std::string::npos && text.compare(valueTo, close.size(), close) == 0)
            return ElementSpan{at, valueTo + close.size(), valueFrom, valueTo};
    }
    return std::nullopt;
}

// Replaces every such element of `name` by `replacement`; a whole line
// (with the blanks before it and its line end) when `line`. False when the
// text holds none. Plain searching: the settings files are read and written
// by most tests, and a regular expression costs seconds under the sanitizers.
bool replaceElements(std::string& text, const std::string& name, const std::string& replacement,
                     bool line) {
    bool found = false;
    size_t from = 0;
    while (const std::optional<ElementSpan> element = findElement(text, name, from)) {
        size_t begin = element->from;
        size_t end = element->to;
        if (line) {
            while (begin > 0 && (text[begin - 1] == ' ' || text[begin - 1] == '\t'))
                --begin;
            if (end < text.size() && text[end] == '\r')
                ++end;
            if (end < text.size() && text[end] == '\n')
                ++end;
        }
        text.replace(begin, end - begin, replacement);
        from = begin + replacement.size();
        found = true;
    }
    return found;
}

} // namespace

PeakResponse responseTable(std::vector<ResponseRow> rows, double gain,
                           std::vector<PeakResponse> joined) {
    return [rows = std::move(rows), gain,
            joined = std::move(joined)](const AcquisitionSettings& settings, double mz) {
        double scale = gain;
        for (const PeakResponse& hook : joined)
            scale *= hook(settings, mz);
        for (const ResponseRow& row : rows) {
            const double value = settings.setpoint(row.index);
            if (std::isnan(value))
                continue;
            const double width = row.width * (1.0 + row.widthPerMz * mz);
            const double d = (value - row.optimum) / width;
            scale *= std::exp(-d * d);
        }
        return scale;
    };
}

SimulatedInstrumentOptions calibrantInstrument() {
    SimulatedInstrumentOptions options;
    options.endNs = 52'000;
    options.spectrum.noise = 0.0;
    options.spectrum.countsPerIon = 1e-9;
    options.metadataLag = 0;
    return options;
}

AutotuneTest::AutotuneTest(SimulatedInstrumentOptions options) {
    std::filesystem::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    setPreference("AbortFlag", "0");
    driver.emplace(options, &time_.clock());
    EXPECT_EQ(driver->status(), S_OK);
    const std::shared_ptr<WindowLog> log = windowCalls;
    AutotuneServer::setWindowFactory([log] {
        return std::make_unique<RecordingAutotuneWindow>(
            [log](const std::string& call) { log->add(call); });
    });
}

AutotuneTest::~AutotuneTest() {
    EXPECT_TRUE(allEnded());
    AutotuneServer::setWindowFactory(nullptr);
    AutotuneServer::setTuningAlgorithmsFactory(nullptr);
}

void AutotuneTest::setPreference(const std::string& name, std::optional<std::string> value) {
    std::string text = read("TunePreferences.xml");
    const std::string line = value ? "  <" + name + ">" + *value + "</" + name + ">\n" : "";
    if (!replaceElements(text, name, line, true) && value)
        text.insert(text.rfind("</TunePreferences>"), line);
    write("TunePreferences.xml", text);
}

std::string AutotuneTest::preferenceValue(const std::string& name) {
    const std::string text = read("TunePreferences.xml");
    const std::optional<ElementSpan> element = findElement(text, name);
    return element ? text.substr(element->valueFrom, element->valueTo - element->valueFrom) : "";
}

void AutotuneTest::setTuneParam(const std::string& name, const std::string& value) {
    std::string text = read("TuneParams.xml");
    ASSERT_TRUE(replaceElements(text, name, "<" + name + ">" + value + "</" + name + ">", false))
        << name;
    write("TuneParams.xml", text);
}

ComPtr<_IAutotune> AutotuneTest::create() {
    ComPtr<_IAutotune> object;
    EXPECT_EQ(createInstance(kProgId_IAutotune, object), S_OK);
    return object;
}

void AutotuneTest::advise(const ComPtr<_IAutotune>& object, const ComPtr<RecordingStatusSink>& s) {
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(object.queryInterface(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(__IAutotune::iid, point.put()), S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<__IAutotune*>(s.get()), &cookie), S_OK);
}

HRESULT AutotuneTest::start(const ComPtr<_IAutotune>& object, int32_t type, bool showUI) {
    return object->StartAutotune(&type, &showUI, Variant());
}

bool AutotuneTest::runUntilFinal(const ComPtr<RecordingStatusSink>& s, bool timerDue,
                                 std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    auto nextNudge =
        std::chrono::steady_clock::now() + std::chrono::seconds(timerDue ? kNudgeSeconds : 0);
    while (!s->final() && std::chrono::steady_clock::now() < until) {
        if (std::chrono::steady_clock::now() >= nextNudge) {
            // The dispatcher's timer: one interval of simulated time, and
            // another only if nothing moved the tune along meanwhile.
            time_.advance(1000);
            nextNudge = std::chrono::steady_clock::now() + std::chrono::seconds(kNudgeSeconds);
        }
        queue->pumpFor(2);
    }
    queue->pump();
    return s->final().has_value();
}

std::vector<std::string> AutotuneTest::logs(const std::string& prefix) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder() + "Logfiles", ec))
        if (entry.path().filename().string().starts_with(prefix))
            out.push_back(entry.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> AutotuneTest::lines(const std::string& path) const {
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_TRUE(!line.empty() && line.back() == '\r') << "a line without CR LF: " << line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> AutotuneTest::setpointNames(const std::vector<int32_t>& indexes) {
    std::vector<std::string> names;
    for (const int32_t index : indexes) {
        Bstr name;
        EXPECT_EQ(driver->as<IQvlMSSetpoints>()->SetpointName(index, &name), S_OK);
        names.push_back(name.str());
    }
    return names;
}

void expectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(AUTOTUNE_GOLDEN_DIR) + "/" + name + ".txt";
    const char* regenerate = std::getenv("QTOF_REGENERATE_GOLDEN");
    if (regenerate && std::string(regenerate) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no golden file " << path << " (QTOF_REGENERATE_GOLDEN=1 writes it)";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "golden file " << path;
}
