// The trace library (see traceLibrary.h). State: the module names, the
// filter rules and the sink, all under one mutex; anyOn mirrors "the filter
// lets something through" for the cheap test of every call.
#include "traceLibrary.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "asciiText.h"
#include "debugOutput.h"

namespace {

std::string_view trim(std::string_view s) {
    return trimBlanks(s, "\r\n");
}

struct Rule {
    std::string module; // empty: every module
    int32_t minLevel = 0;
    bool excluded = false; // "-MODULE": nothing of the module, whatever the other rules say
};

// Writes whole records with one write each (O_APPEND keeps them whole in a
// file shared by processes too).
class FdSink final : public TraceSink {
  public:
    FdSink(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FdSink() override {
        if (owned_)
            ::close(fd_);
    }
    void write(std::string_view record) override {
        while (!record.empty()) {
            const ssize_t n = ::write(fd_, record.data(), record.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            record.remove_prefix(static_cast<size_t>(n));
        }
    }

  private:
    int fd_;
    bool owned_;
};

std::vector<Rule> parseFilter(std::string_view filter) {
    std::vector<Rule> rules;
    filter = trim(filter);
    if (filter.empty() || equalsIgnoringAsciiCase(filter, "off") ||
        equalsIgnoringAsciiCase(filter, "none") || filter == "0")
        return rules;
    while (!filter.empty()) {
        const size_t comma = filter.find(',');
        const std::string_view item = trim(filter.substr(0, comma));
        filter = comma == std::string_view::npos ? std::string_view() : filter.substr(comma + 1);
        if (item.empty())
            continue;
        const size_t colon = item.find(':');
        Rule rule;
        std::string_view name = trim(item.substr(0, colon));
        if (name.starts_with('-')) {
            rule.excluded = true;
            name = trim(name.substr(1));
            if (name.empty() || equalsIgnoringAsciiCase(name, "all") || name == "*" ||
                colon != std::string_view::npos) {
                OutputDebugString("trace filter: \"" + std::string(item) +
                                  "\" leaves out no one module; the item is ignored\n");
                continue;
            }
        }
        if (!equalsIgnoringAsciiCase(name, "all") && name != "*")
            rule.module = std::string(name);
        if (colon != std::string_view::npos) {
            const std::string_view level = trim(item.substr(colon + 1));
            const auto [end, error] =
                std::from_chars(level.data(), level.data() + level.size(), rule.minLevel);
            if (error != std::errc() || end != level.data() + level.size()) {
                OutputDebugString("trace filter: level of \"" + std::string(item) +
                                  "\" is not a number; the item is ignored\n");
                continue;
            }
        }
        rules.push_back(std::move(rule));
    }
    return rules;
}

// Exclusions alone let nothing through.
bool letsAnythingThrough(const std::vector<Rule>& rules) {
    return std::any_of(rules.begin(), rules.end(), [](const Rule& rule) { return !rule.excluded; });
}

std::shared_ptr<TraceSink> configuredSink() {
    const char* file = std::getenv("QTOF_TRACE_FILE");
    if (file && *file) {
        const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            return std::make_shared<FdSink>(fd, true);
        OutputDebugString(std::string("trace: cannot open ") + file +
                          "; tracing to standard error\n");
    }
    return std::make_shared<FdSink>(STDERR_FILENO, false);
}

struct TraceState {
    std::mutex mutex;
    std::vector<std::string> modules; // id - 1 -> name ("" until named)
    std::vector<Rule> rules;
    std::string filter;
    std::shared_ptr<TraceSink> sink;
    std::atomic<bool> anyOn{false};

    TraceState() {
        const char* filterSetting = std::getenv("QTOF_TRACE");
        filter = filterSetting ? filterSetting : "";
        rules = parseFilter(filter);
        anyOn = letsAnythingThrough(rules);
    }

    const std::string* nameOf(int32_t id) const {
        if (id < 1 || static_cast<size_t>(id) > modules.size())
            return nullptr;
        return &modules[static_cast<size_t>(id) - 1];
    }

    // Under the mutex.
    static bool names(const Rule& rule, const std::string* name) {
        return rule.module.empty() || (name && equalsIgnoringAsciiCase(rule.module, *name));
    }
    bool excluded(const std::string* name) const {
        return std::any_of(rules.begin(), rules.end(),
                           [name](const Rule& rule) { return rule.excluded && names(rule, name); });
    }
    bool enabled(int32_t id, int32_t level) const {
        const std::string* name = nameOf(id);
        if (excluded(name))
            return false;
        return std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) {
            return !rule.excluded && names(rule, name) && level >= rule.minLevel;
        });
    }
    // At some level: the highest passes every rule's least level.
    bool moduleOn(int32_t id) const { return enabled(id, std::numeric_limits<int32_t>::max()); }
    TraceSink& currentSink() {
        if (!sink)
            sink = configuredSink();
        return *sink;
    }
};

TraceState& state() {
    static TraceState s;
    return s;
}

// The calling thread's id. Asked of the kernel every time: a cache in
// thread-local storage, or a fork handler, would outlive this code in a
// library that is loaded and unloaded again (the leak checker crashed on such
// storage after a test's library was unloaded).
int threadId() {
    return static_cast<int>(gettid());
}

std::string record(const std::string& module, int32_t level, std::string_view scope,
                   TraceEvent event, std::string_view text) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char head[64];
    const int written = std::snprintf(head, sizeof head, "%02d:%02d:%02d.%03d %d ", local.tm_hour,
                                      local.tm_min, local.tm_sec, millis, threadId());
    const size_t headLength = written < 0 ? 0 : std::min(sizeof head - 1, size_t(written));
    const char marker = event == TraceEvent::Entry ? '>' : event == TraceEvent::Exit ? '<' : '-';
    std::string out;
    out.reserve(headLength + module.size() + scope.size() + text.size() + 24);
    out.append(head, headLength);
    out += module.empty() ? "?" : module;
    out += ' ';
    out += std::to_string(level);
    out += ' ';
    out += marker;
    out += ' ';
    out += scope;
    if (event == TraceEvent::Print) {
        out += ": ";
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.remove_suffix(1);
        // Each line after the first starts with a tab: it continues this record.
        for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
            out += text.substr(0, end + 1);
            out += '\t';
            text.remove_prefix(end + 1);
        }
        out += text;
    }
    out += '\n';
    return out;
}

} // namespace

int32_t traceCreateModule() {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.modules.size() >= static_cast<size_t>(kMaxTraceModules))
        return 0;
    s.modules.emplace_back();
    return static_cast<int32_t>(s.modules.size());
}

bool traceNameModule(int32_t moduleId, std::string_view name) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    if (moduleId < 1 || static_cast<size_t>(moduleId) > s.modules.size())
        return false;
    s.modules[static_cast<size_t>(moduleId) - 1] = std::string(name);
    return true;
}

std::string traceModuleName(int32_t moduleId) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    const std::string* name = s.nameOf(moduleId);
    return name && !name->empty() ? *name : "?";
}

void configureTrace(std::string_view filter) {
    TraceState& s = state();
    std::vector<Rule> rules = parseFilter(filter);
    std::lock_guard lock(s.mutex);
    s.filter = std::string(filter);
    s.rules = std::move(rules);
    s.anyOn = letsAnythingThrough(s.rules);
}

std::string traceFilter() {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    return s.filter;
}

bool traceAnyOn() {
    return state().anyOn.load();
}

bool traceModuleOn(int32_t moduleId) {
    TraceState& s = state();
    if (!s.anyOn.load())
        return false;
    std::lock_guard lock(s.mutex);
    return s.moduleOn(moduleId);
}

bool traceEnabled(int32_t moduleId, int32_t level) {
    TraceState& s = state();
    if (!s.anyOn.load())
        return false;
    std::lock_guard lock(s.mutex);
    return s.enabled(moduleId, level);
}

void traceWrite(int32_t moduleId, int32_t level, std::string_view scope, TraceEvent event,
                std::string_view text) {
    TraceState& s = state();
    if (!s.anyOn.load())
        return;
    std::lock_guard lock(s.mutex);
    if (!s.enabled(moduleId, level))
        return;
    const std::string* name = s.nameOf(moduleId);
    s.currentSink().write(record(name ? *name : std::string(), level, scope, event, text));
}

std::shared_ptr<TraceSink> setTraceSink(std::shared_ptr<TraceSink> sink) {
    TraceState& s = state();
    std::lock_guard lock(s.mutex);
    std::shared_ptr<TraceSink> previous = std::move(s.sink);
    s.sink = std::move(sink);
    return previous;
}

class TraceCapture::Memory final : public TraceSink {
  public:
    void write(std::string_view record) override {
        std::lock_guard lock(mutex_);
        record.remove_suffix(record.empty() || record.back() != '\n' ? 0 : 1);
        records_.emplace_back(record);
    }
    std::vector<std::string> records(size_t first) const {
        std::lock_guard lock(mutex_);
        if (first >= records_.size())
            return {};
        return std::vector<std::string>(records_.begin() + static_cast<std::ptrdiff_t>(first),
                                        records_.end());
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return records_.size();
    }
    size_t count(std::string_view text, size_t first) const {
        std::lock_guard lock(mutex_);
        size_t found = 0;
        for (size_t i = first; i < records_.size(); ++i)
            found += records_[i].find(text) != std::string::npos ? 1 : 0;
        return found;
    }

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> records_; // grows without moving what it holds
};

TraceCapture::TraceCapture(std::string_view filter)
    : memory_(std::make_shared<Memory>()), previousFilter_(traceFilter()) {
    previousSink_ = setTraceSink(memory_);
    configureTrace(filter);
}

TraceCapture::~TraceCapture() {
    configureTrace(previousFilter_);
    setTraceSink(previousSink_);
}

std::vector<std::string> TraceCapture::records() const {
    return memory_->records(0);
}

std::vector<std::string> TraceCapture::records(size_t first) const {
    return memory_->records(first);
}

size_t TraceCapture::recordCount() const {
    return memory_->count();
}

size_t TraceCapture::count(std::string_view text, size_t first) const {
    return memory_->count(text, first);
}

std::string TraceCapture::text() const {
    std::string all;
    for (const std::string& r : records())
        all += r + "\n";
    return all;
}
