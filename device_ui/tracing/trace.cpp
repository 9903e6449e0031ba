// The tracing modules (see trace.h). The call stack is kept with its front at
// the vector's end: position 1 is back(), position 2 the item before it.
#include "trace.h"

#include "BrolTrace.h"
#include "classRegistry.h"

namespace {

struct TraceState {
    ComPtr<IBrolTrace> object;
    bool flag = false;
    std::vector<Variant> stack; // back() is position 1
};

TraceState& state() {
    thread_local TraceState s;
    return s;
}

// The text without its leading and trailing blanks (blanks inside stay).
std::string trimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

void TR_INIT(const std::string& moduleName) {
    TraceState& s = state();
    if (s.object)
        return;
    ComPtr<IBrolTrace> created;
    VARIANT_BOOL on = VARIANT_FALSE;
    const bool ok = SUCCEEDED(createInstance(kBrolTraceProgId, created)) &&
                    SUCCEEDED(created->put_mnameOfModule(Bstr(moduleName))) &&
                    SUCCEEDED(created->get_mtraceFlag(&on));
    if (ok)
        s.object = created; // else the next TR_INIT tries again
    s.flag = ok && on != VARIANT_FALSE;
    s.stack.insert(s.stack.begin(), Variant(int16_t{0}));
}

TraceObj::~TraceObj() {
    while (entries_ > 0)
        TR_EXIT();
}

void TraceObj::TR_ENTRY(int32_t level, const std::string& procedure) {
    TraceState& s = state();
    if (!s.flag)
        return;
    s.stack.emplace_back(Bstr(procedure));
    s.stack.emplace_back(level);
    ++entries_;
    s.object->Entry(level, Bstr(procedure));
}

void TraceObj::TR_EXIT() {
    --entries_;
    TraceState& s = state();
    if (!s.flag || s.stack.size() < 2)
        return;
    const int32_t level = s.stack.back().lVal();
    const Bstr name = s.stack[s.stack.size() - 2].bstrVal();
    s.object->Exit(level, name);
    s.stack.pop_back();
    s.stack.pop_back();
}

void TraceObj::TR_PRINT(const std::string& text) const {
    const TraceState& s = state();
    if (!s.flag || s.stack.size() < 2 || s.stack.back().vt() != VT_I4)
        return;
    s.object->TracePrint(s.stack.back().lVal(), s.stack[s.stack.size() - 2].bstrVal(),
                         Bstr(trimBlanks(text)));
}

std::vector<Variant> traceCallStack() {
    const std::vector<Variant>& stack = state().stack;
    return {stack.rbegin(), stack.rend()};
}

bool traceFlag() {
    return state().flag;
}
