// The tracing modules against a recording trace component registered under
// the real one's class id and prog id. Each case runs on a fresh thread, as
// the modules' state is per thread.
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BrolTrace.h"
#include "classRegistry.h"
#include "frameworkClasses.h"
#include "trace.h"

namespace {

struct Recorded {
    std::mutex mutex;
    std::vector<std::string> calls;
    bool flag = true;
    void add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

Recorded* g_recorded = nullptr;

class RecordingTrace : public ComObjectRoot, public IBrolTrace {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolTrace>, ComInterface<IDispatch, IBrolTrace>>;
    HRESULT put_mnameOfModule(const Bstr& name) override {
        g_recorded->add("name(" + name.str() + ")");
        return S_OK;
    }
    HRESULT get_mnameOfModule(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_mtraceFlag(VARIANT_BOOL* on) override {
        *on = g_recorded->flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Entry(int32_t level, const Bstr& procedure) override {
        g_recorded->add("Entry(" + std::to_string(level) + "," + procedure.str() + ")");
        return S_OK;
    }
    HRESULT Exit(int32_t level, const Bstr& procedure) override {
        g_recorded->add("Exit(" + std::to_string(level) + "," + procedure.str() + ")");
        return S_OK;
    }
    HRESULT TracePrint(int32_t level, const Bstr& procedure, const Bstr& text) override {
        g_recorded->add("Print(" + std::to_string(level) + "," + procedure.str() + "," +
                        text.str() + ")");
        return S_OK;
    }
};

// A class that is registered but cannot be created.
class FailingFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
        *object = nullptr;
        return E_FAIL;
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

class TraceModules : public ::testing::Test {
  protected:
    TraceModules() { g_recorded = &recorded; }
    ~TraceModules() override { g_recorded = nullptr; }

    template <class F>
    static void onFreshThread(F f) {
        std::thread(f).join();
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(recorded.mutex);
        return recorded.calls;
    }
    static std::vector<std::string> stackText() {
        std::vector<std::string> out;
        for (const Variant& item : traceCallStack())
            out.push_back(item.vt() == VT_BSTR
                              ? item.bstrVal().str()
                              : std::to_string(item.vt() == VT_I2 ? item.iVal() : item.lVal()));
        return out;
    }

    Recorded recorded;
    ScopedClassRegistration registration = scopedRegistration<RecordingTrace>(brolTraceClassInfo());
};

void inner(const std::string& text, TraceObj& outer) {
    TraceObj trace;
    trace.TR_ENTRY(9, "clsInner.Work");
    outer.TR_PRINT(text);
}

TEST_F(TraceModules, NestedProceduresPairAndPrintsNameTheInnermostProcedure) {
    std::vector<std::string> during;
    std::vector<std::string> after;
    onFreshThread([&] {
        TR_INIT("Pallowin");
        {
            TraceObj outer;
            outer.TR_ENTRY(1, "Outer");
            TraceObj innerTrace;
            innerTrace.TR_ENTRY(9, "clsInner.Work");
            outer.TR_PRINT("   Seeking  Node[a b]  ");
            during = stackText();
        }
        after = stackText();
    });
    EXPECT_EQ(calls(), (std::vector<std::string>{"name(Pallowin)", "Entry(1,Outer)",
                                                 "Entry(9,clsInner.Work)",
                                                 "Print(9,clsInner.Work,Seeking  Node[a b])",
                                                 "Exit(9,clsInner.Work)", "Exit(1,Outer)"}));
    EXPECT_EQ(during, (std::vector<std::string>{"9", "clsInner.Work", "1", "Outer", "0"}));
    EXPECT_EQ(after, std::vector<std::string>{"0"});
}

TEST_F(TraceModules, AProcedureLeftByAnErrorStillTracesItsExit) {
    onFreshThread([&] {
        TR_INIT("Ostrabel");
        TraceObj outer;
        outer.TR_ENTRY(1, "Outer");
        try {
            TraceObj trace;
            trace.TR_ENTRY(9, "Raises");
            throw std::runtime_error("raised");
        } catch (const std::runtime_error&) {
            outer.TR_PRINT("caught");
        }
    });
    EXPECT_EQ(calls(), (std::vector<std::string>{"name(Ostrabel)", "Entry(1,Outer)",
                                                 "Entry(9,Raises)", "Exit(9,Raises)",
                                                 "Print(1,Outer,caught)", "Exit(1,Outer)"}));
}

TEST_F(TraceModules, TracingOffCallsNothingAndKeepsOnlyTheSentinel) {
    recorded.flag = false;
    std::vector<std::string> stack;
    onFreshThread([&] {
        TR_INIT("Pallowin");
        TraceObj trace;
        trace.TR_ENTRY(9, "Quiet");
        inner("text", trace);
        stack = stackText();
        EXPECT_FALSE(traceFlag());
    });
    EXPECT_EQ(calls(), std::vector<std::string>{"name(Pallowin)"});
    EXPECT_EQ(stack, std::vector<std::string>{"0"});
}

TEST_F(TraceModules, ASecondInitInTheSameThreadChangesNothing) {
    onFreshThread([&] {
        TR_INIT("Ostrabel");
        TR_INIT("vavode_tune");
        EXPECT_EQ(stackText(), std::vector<std::string>{"0"});
        TraceObj trace;
        trace.TR_ENTRY(9, "StartTune");
    });
    EXPECT_EQ(calls(), (std::vector<std::string>{"name(Ostrabel)", "Entry(9,StartTune)",
                                                 "Exit(9,StartTune)"}));
}

TEST_F(TraceModules, AFailedCreationLeavesTracingOffAndTheNextInitTriesAgain) {
    std::vector<std::string> afterFailure;
    std::vector<std::string> afterRetry;
    onFreshThread([&] {
        {
            const ScopedClassRegistration broken(
                brolTraceClassInfo(), ComPtr<IClassFactory>(makeComObject<FailingFactory>()));
            TR_INIT("Pallowin");
            TraceObj trace;
            trace.TR_ENTRY(9, "Unseen");
            trace.TR_PRINT("unseen");
            afterFailure = stackText();
        }
        TR_INIT("Pallowin");
        afterRetry = stackText();
        TraceObj trace;
        trace.TR_ENTRY(9, "Seen");
    });
    EXPECT_EQ(afterFailure, std::vector<std::string>{"0"});
    EXPECT_EQ(afterRetry, (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"name(Pallowin)", "Entry(9,Seen)", "Exit(9,Seen)"}));
}

TEST_F(TraceModules, EachThreadKeepsItsOwnCallStack) {
    onFreshThread([&] {
        TR_INIT("Pallowin");
        TraceObj trace;
        trace.TR_ENTRY(1, "First");
        onFreshThread([&] {
            TR_INIT("Pallowin");
            TraceObj other;
            other.TR_PRINT("no procedure of this thread is active");
            other.TR_ENTRY(2, "Second");
            other.TR_PRINT("here");
        });
        trace.TR_PRINT("back");
    });
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"name(Pallowin)", "Entry(1,First)", "name(Pallowin)",
                                        "Entry(2,Second)", "Print(2,Second,here)", "Exit(2,Second)",
                                        "Print(1,First,back)", "Exit(1,First)"}));
}

} // namespace
