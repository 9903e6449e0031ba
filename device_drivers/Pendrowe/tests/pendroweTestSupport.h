// What the method object's tests share: the small instrument configuration
// (as shipped, or with setpoints of a test's own appended), a configuration
// server that records every call it is asked (registered under the
// configuration's class id while a test holds it), and a call of any
// interface member with default arguments and its result pointer null or set.
#pragma once

#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "BrolNotify.h"
#include "QvlMSConfig.h"
#include "classRegistry.h"
#include "comVariant.h"
#include "connectionPoint.h"
#include "forwardedMembers.h"
#include "frameworkClasses.h"
#include "safeArray.h"
#include "scopedSetting.h"

// Test output shows a variant as its type and value.
inline void PrintTo(const Variant& value, std::ostream* out) {
    Variant text;
    *out << "vt " << value.vt();
    if (SUCCEEDED(Variant::changeType(text, value, VT_BSTR)))
        *out << " " << text.bstrVal().str();
    else if (const SafeArray* array = value.parray())
        *out << " [" << array->elementCount() << " elements]";
}

inline const std::string kSmallConfiguration =
    std::string(QTOF_CONFIG_DIR) + "/qvlmsconfiguration-small.xml";

// Indexes of the small configuration's setpoints that several tests use.
inline constexpr int32_t kPolarity = 0;                // 16-bit, time and scan, role 0
inline constexpr int32_t kFastPolSwDel = 1;            // double, no segment dependence
inline constexpr int32_t kPolarityTune = 3;            // tune, role 3
inline constexpr int32_t kFastPolarityTuneEnabled = 5; // tune flag, role 5
inline constexpr int32_t kVPulse = 6;                  // double, tune, polarity, toggled, fps
inline constexpr int32_t kMinRange = 7;                // 32-bit, time dependent
inline constexpr int32_t kGasTemp = 9;                 // double 0 to 400, time dependent
inline constexpr int32_t kStorageMode = 11;            // 16-bit 0 to 3, default 2, time
// ... and of its data-dependent values.
inline constexpr int32_t kNumAbuns = 1; // 32-bit 1 to 20

// The small configuration's text with `setpoints` (Setpoint elements
// numbered on from 20) after its own.
inline std::string smallConfigurationText(const std::string& setpoints) {
    std::ifstream in(kSmallConfiguration);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    xml.insert(xml.find("</Setpoints>"), setpoints);
    return xml;
}

inline std::shared_ptr<const MSConfiguration> smallConfigurationWith(const std::string& setpoints) {
    const MSConfigurationLoad load =
        parseMSConfiguration(smallConfigurationText(setpoints), "small+test");
    if (!load)
        throw std::runtime_error("test configuration refused: " + load.error.text());
    return load.configuration;
}

inline std::shared_ptr<const MSConfiguration> smallConfiguration() {
    const MSConfigurationLoad load = sharedMSConfiguration(kSmallConfiguration);
    if (!load)
        throw std::runtime_error("small configuration refused: " + load.error.text());
    return load.configuration;
}

// The configuration server answering from the small configuration, every
// forwarded member recorded by name before it answers.
class RecordingConfig : public CQvlMSConfig {
  public:
    explicit RecordingConfig(std::shared_ptr<const MSConfiguration> configuration)
        : CQvlMSConfig(std::move(configuration)) {}

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

#define PENDROWE_RECORD_MEMBER(Itf, Member, params, args, result)                                  \
    HRESULT Member params override {                                                               \
        record(#Member);                                                                           \
        return CQvlMSConfig::Member args;                                                          \
    }
    PENDROWE_FORWARDED_MEMBERS(PENDROWE_RECORD_MEMBER)
#undef PENDROWE_RECORD_MEMBER
    HRESULT ApplyMSOption() override {
        record("ApplyMSOption");
        return CQvlMSConfig::ApplyMSOption();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Creates T from the small configuration for every creation of the
// configuration class, or refuses every creation (refusal set).
template <class T>
class TestConfigFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit TestConfigFactory(HRESULT refusal = S_OK) : refusal_(refusal) {}

    HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
        if (FAILED(refusal_)) {
            *object = nullptr;
            return refusal_;
        }
        last = makeComObject<T>(smallConfiguration());
        return last->rootQueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

    ComPtr<T> last;

  private:
    HRESULT refusal_;
};

// While it lives, the configuration class is served by T (or refused).
template <class T>
class ConfigurationDouble {
  public:
    explicit ConfigurationDouble(HRESULT refusal = S_OK)
        : factory_(makeComObject<TestConfigFactory<T>>(refusal)),
          registration_(msConfigurationClassInfo(), ComPtr<IClassFactory>(factory_.get())) {}
    T* last() const { return factory_->last.get(); }

  private:
    ComPtr<TestConfigFactory<T>> factory_;
    ScopedClassRegistration registration_;
};

// ---- a member called with default arguments (0, the empty name) and its
// result pointer null or pointing at a default value.

template <class P>
struct ArgHolder {
    P value{};
    P get(bool) { return value; }
};
template <class T>
struct ArgHolder<const T&> {
    T value{};
    const T& get(bool) { return value; }
};
template <class T>
struct ArgHolder<T*> {
    T value{};
    T* get(bool nullResult) { return nullResult ? nullptr : &value; }
};
// An object argument (not a result) is passed null.
template <class T>
requires std::is_abstract_v<T>
struct ArgHolder<T*> {
    T* get(bool) { return nullptr; }
};

template <class I, class... P>
HRESULT callMember(IUnknown* object, HRESULT (I::*member)(P...), bool nullResult) {
    ComPtr<I> itf;
    if (FAILED(ComPtr<IUnknown>(object).queryInterface(itf)))
        return E_NOINTERFACE;
    std::tuple<ArgHolder<P>...> holders;
    return std::apply([&](auto&... h) { return (itf.get()->*member)(h.get(nullResult)...); },
                      holders);
}

struct MemberCall {
    std::string slot;   // "IQvlMSSetpoints.7"
    std::string member; // "NumberOfSetpoints"
    std::function<HRESULT(IUnknown*, bool nullResult)> call;
};

template <class I, class... P>
MemberCall memberCall(std::string slot, std::string member, HRESULT (I::*m)(P...)) {
    return {std::move(slot), std::move(member),
            [m](IUnknown* object, bool nullResult) { return callMember(object, m, nullResult); }};
}

// A change sink that records every notification ("location=value" as the
// test output prints it, in arrival order) into a log it may share with
// other sinks, and runs a reaction inside each one.
class RecordingSink : public ComObjectRoot, public IBrolNotifySink {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>>;
    struct Notification {
        std::string sink;
        std::string location;
        std::string type;
        Variant value;
    };
    struct Log {
        std::mutex mutex;
        std::vector<Notification> entries;
    };

    RecordingSink(std::string name, std::shared_ptr<Log> log)
        : name_(std::move(name)), log_(std::move(log)) {}

    std::function<void(const std::string& location, const Variant& value)> reaction;

    HRESULT InitConnection(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT NotifyCreated(int32_t, const Bstr&, const Bstr&, const Variant&) override {
        return S_OK;
    }
    HRESULT NotifyDeleted(int32_t, const Bstr&) override { return S_OK; }
    HRESULT NotifyMoved(int32_t, const Bstr&, const Bstr&) override { return S_OK; }
    HRESULT NotifyChanged(int32_t, const Bstr& location, const Bstr& type,
                          const Variant& value) override {
        {
            std::lock_guard lock(log_->mutex);
            log_->entries.push_back({name_, location.str(), type.str(), value});
        }
        if (reaction)
            reaction(location.str(), value);
        return S_OK;
    }
    HRESULT NotifyExchanged(int32_t, const Bstr&, const Bstr&) override {
        std::lock_guard lock(log_->mutex);
        log_->entries.push_back({name_, "<exchanged>", "", Variant()});
        return S_OK;
    }

  private:
    std::string name_;
    std::shared_ptr<Log> log_;
};

// A sink advised on an object's change notifications for the scope.
class Advised {
  public:
    Advised(IUnknown* object, IUnknown* sink) {
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IUnknown>(object).queryInterface(container);
        if (container)
            container->FindConnectionPoint(IBrolNotifySink::iid, point_.put());
        if (point_)
            point_->Advise(sink, &cookie_);
    }
    ~Advised() {
        if (point_ && cookie_)
            point_->Unadvise(cookie_);
    }
    Advised(const Advised&) = delete;
    Advised& operator=(const Advised&) = delete;
    uint32_t cookie() const { return cookie_; }

  private:
    ComPtr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;
};

// A recording sink advised on an object for the scope.
struct Listener {
    explicit Listener(IUnknown* object)
        : log(std::make_shared<RecordingSink::Log>()),
          sink(makeComObject<RecordingSink>("sink", log)),
          advised(object, static_cast<IBrolNotifySink*>(sink.get())) {}
    std::vector<std::string> locations() const {
        std::lock_guard lock(log->mutex);
        std::vector<std::string> out;
        for (const auto& n : log->entries)
            out.push_back(n.location);
        return out;
    }
    std::shared_ptr<RecordingSink::Log> log;
    ComPtr<RecordingSink> sink;
    Advised advised;
};

// Tests of the object created from the class registry, as the driver
// creates it, over the configuration server with the small configuration.
class SmallConfigurationTest : public ::testing::Test {
  protected:
    SmallConfigurationTest()
        : configuration_("QTOF_MS_CONFIGURATION", kSmallConfiguration.c_str()) {}

    ComPtr<IQvlMSSp> create() {
        ComPtr<IQvlMSSp> sp;
        EXPECT_EQ(createInstance(CLSID_QvlMSSp, sp, CLSCTX_INPROC_SERVER), S_OK);
        return sp;
    }
    template <class I>
    static ComPtr<I> as(const ComPtr<IQvlMSSp>& sp) {
        ComPtr<I> itf;
        EXPECT_EQ(sp.queryInterface(itf), S_OK);
        return itf;
    }

    ScopedSetting configuration_;
};
