// The driver-notification buffer: its queues and delivery tick as one table
// of cases, the cap from the preferences (a negative one included), the
// timer off while the panel's handler runs, a failed append taken back
// field by field, the release, and notifications raised on three driver
// threads arriving on the user-interface thread in their raise order.
#include <atomic>
#include <mutex>
#include <span>
#include <thread>

#include "com/CMarrowick.h"
#include "shell/tuneText.h"
#include "simulatedDriver.h"
#include "tuneMessageQueue.h"
#include "tunePanelTestSupport.h"

namespace {

class NotificationBufferTest : public TunePanelTest {
  protected:
    void cap(const char* enable, std::optional<std::string> max) {
        writePreferences({{"NotificationBufferMaxEnable", enable}, {"NotificationBufferMax", max}});
    }
    // The buffer with its deliveries written down as "C<location>" and "M<new location>".
    std::unique_ptr<frmDDNotificationTimer> makeBuffer() {
        auto buffer = std::make_unique<frmDDNotificationTimer>();
        changes = buffer->DeviceDriverNotificationOfChange.connect(
            [this](int32_t, std::string location, std::string, Variant) {
                delivered.push_back("C" + location);
            });
        exchanges = buffer->DeviceDriverSignalingMethodChanged.connect(
            [this](int32_t, std::string, std::string newLocation) {
                delivered.push_back("M" + newLocation);
            });
        return buffer;
    }
    std::vector<std::string> delivered;
    ScopedConnection changes;
    ScopedConnection exchanges;
};

TEST_F(NotificationBufferTest, QueuesDeliverOneItemATickInTheirOrderAndTheCapTrims) {
    struct Case {
        const char* what;
        const char* enable;
        std::optional<std::string> max;
        // Steps: "c:X" queues change X, "m:X" a method exchange X, "t" ticks.
        std::vector<std::string> steps;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"three changes, cap off",
         "No",
         "1000",
         {"c:a", "c:b", "c:c", "t", "t", "t", "t"},
         {"Ca", "Cb", "Cc"}},
        {"cap 2 over five changes",
         "Yes",
         "2",
         {"c:1", "c:2", "c:3", "c:4", "c:5", "t", "t", "t"},
         {"C4", "C5"}},
        {"cap 0 drops changes, exchanges still go one a tick",
         "Yes",
         "0",
         {"c:1", "m:x", "m:y", "c:2", "t", "t", "t"},
         {"Mx", "My"}},
        {"lower-case yes leaves the cap off and the cap unread",
         "yes",
         std::nullopt,
         {"c:1", "c:2", "t", "t"},
         {"C1", "C2"}},
        {"upper-case YES leaves the cap off", "YES", "0", {"c:1", "t"}, {"C1"}},
        {"an exchange waits for the change queue to empty",
         "No",
         "1000",
         {"c:1", "m:x", "c:2", "t", "t", "t", "t"},
         {"C1", "C2", "Mx"}},
        {"a negative cap acts as 0",
         "Yes",
         "-3",
         {"c:1", "c:2", "m:x", "t", "t", "c:3", "t"},
         {"Mx"}},
        {"a cap of 2.5 is 2 (halves to even)",
         "Yes",
         "2.5",
         {"c:1", "c:2", "c:3", "t", "t"},
         {"C2", "C3"}},
        {"nothing queued", "No", "1000", {"t", "t"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cap(c.enable, c.max);
        delivered.clear();
        auto buffer = makeBuffer();
        EXPECT_EQ(timer().interval(), 50);
        EXPECT_TRUE(timer().running());
        for (const std::string& step : c.steps) {
            if (step == "t")
                timer().tick();
            else if (step[0] == 'c')
                buffer->m_pQvlMSDD_NotifyChanged(1, step.substr(2), "VARIANT", Variant(1.0));
            else
                buffer->m_pQvlMSDD_NotifyExchanged(1, "OldMethod", step.substr(2));
        }
        EXPECT_EQ(delivered, c.expected);
        EXPECT_TRUE(timer().running());
    }
}

TEST_F(NotificationBufferTest, ANegativeCapIsTracedAtCreation) {
    cap("Yes", "-1");
    const TraceMark mark;
    auto buffer = makeBuffer();
    EXPECT_EQ(buffer->m_NotificationBufferMax(), -1);
    EXPECT_EQ(mark.count("NotificationBufferMax[-1] is negative"), 1u);
}

TEST_F(NotificationBufferTest, ACapThatIsNoSixteenBitNumberOrAMissingElementFailsCreation) {
    struct Case {
        const char* enable;
        std::optional<std::string> max;
        int32_t number;
    };
    for (const Case& c :
         {Case{"Yes", "40000", 6}, Case{"Yes", "many", 13}, Case{"Yes", std::nullopt, -904}}) {
        SCOPED_TRACE(c.max.value_or("(missing)"));
        cap(c.enable, c.max);
        try {
            frmDDNotificationTimer buffer;
            ADD_FAILURE() << "created";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), c.number);
        }
    }
    writePreferences({{"NotificationBufferMaxEnable", std::nullopt}});
    EXPECT_THROW(frmDDNotificationTimer(), VbError);
}

// A timer as an event loop runs it: a tick while it is enabled raises Tick,
// nested or not (unlike ManualTimer, which holds nested ticks back).
class LoopTimer : public ITimer {
  public:
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool enabled() const override { return enabled_; }
    void tick() {
        if (running())
            Tick();
    }

  private:
    int interval_ = 0;
    bool enabled_ = false;
};

TEST_F(NotificationBufferTest, AHandlerThatPumpsOrWaitsInABoxSeesNoSecondDelivery) {
    LoopTimer* loop = nullptr;
    TimerFactoryOverride loopTimers{[&] {
        auto made = std::make_unique<LoopTimer>();
        loop = made.get();
        return std::unique_ptr<ITimer>(std::move(made));
    }};
    auto buffer = makeBuffer();
    ASSERT_NE(loop, nullptr);
    // While the user-interface thread pumps, the loop's timer comes due.
    ScopedTuneEventPump pump([&] { loop->tick(); });
    int depth = 0;
    int deepest = 0;
    ScopedConnection handler = buffer->DeviceDriverNotificationOfChange.connect(
        [&](int32_t, std::string, std::string, Variant) {
            deepest = std::max(deepest, ++depth);
            EXPECT_FALSE(loop->running());
            tunePumpMessageQueue();
            // A scripted modal box: its wait pumps as well.
            showPrompt("Vent the instrument?", "Q-TOF Tune", PromptButtons::YesNo);
            tunePumpMessageQueue();
            --depth;
        });
    for (const char* location : {"first", "second", "third"})
        buffer->m_pQvlMSDD_NotifyChanged(1, location, "VARIANT", Variant());
    loop->tick();
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(delivered, std::vector<std::string>{"Cfirst"});
    EXPECT_TRUE(loop->running());
    loop->tick();
    loop->tick();
    EXPECT_EQ(delivered, (std::vector<std::string>{"Cfirst", "Csecond", "Cthird"}));
    EXPECT_EQ(deepest, 1);
}

TEST_F(NotificationBufferTest, AFailedAppendTakesBackTheFieldsBeforeItAndTracesItsLine) {
    using Field = frmDDNotificationTimer::ChangeField;
    struct Case {
        Field field;
        const char* line;
    };
    const std::vector<Case> cases = {
        {Field::Location,
         "Adding Location[REG[ACTUAL].OBJ[1].NDR[VAPOR]] failed; removing Cookie."},
        {Field::Format, "Adding Format[VARIANT] failed; removing Cookie and Location."},
        {Field::Value, "Adding Value[[1, 2.5]]  failed; removing Cookie, Location, and Format."},
    };
    SafeArray pair(VT_R8, {{2, 0}});
    const int32_t at0 = 0, at1 = 1;
    pair.putElement(std::span<const int32_t>(&at0, 1), Variant(1.0));
    pair.putElement(std::span<const int32_t>(&at1, 1), Variant(2.5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        delivered.clear();
        auto buffer = makeBuffer();
        buffer->beforeAppend = [&](Field field) {
            if (field == c.field)
                throw std::bad_alloc();
        };
        const TraceMark mark;
        buffer->m_pQvlMSDD_NotifyChanged(7, "REG[ACTUAL].OBJ[1].NDR[VAPOR]", "VARIANT",
                                         Variant(pair));
        EXPECT_EQ(mark.count(c.line), 1u);
        EXPECT_EQ(buffer->changesQueued(), 0u);
        EXPECT_EQ(prompts.count(), 0u); // the error goes no further
        // The lists stayed aligned: the next change arrives whole.
        buffer->beforeAppend = nullptr;
        int32_t cookie = 0;
        std::string format;
        ScopedConnection whole = buffer->DeviceDriverNotificationOfChange.connect(
            [&](int32_t k, std::string, std::string f, Variant) {
                cookie = k;
                format = f;
            });
        buffer->m_pQvlMSDD_NotifyChanged(8, "next", "VARIANT", Variant(3.0));
        timer().tick();
        timer().tick();
        EXPECT_EQ(delivered, std::vector<std::string>{"Cnext"});
        EXPECT_EQ(cookie, 8);
        EXPECT_EQ(format, "VARIANT");
    }
}

class NotificationBufferDriverTest : public NotificationBufferTest {
  protected:
    NotificationBufferDriverTest() { EXPECT_EQ(driver.status(), S_OK); }
    CMarrowick& raiser() { return *dynamic_cast<CMarrowick*>(driver.object().get()); }
    SimulatedDriver driver{{}, &time_.clock()};
};

TEST_F(NotificationBufferDriverTest, AfterReleaseTheDriversSinkIsGoneAndNothingQueuedIsRaised) {
    auto buffer = makeBuffer();
    ASSERT_TRUE(buffer->subscribed());
    ASSERT_TRUE(buffer->m_pQvlMSDD());
    raiser().Fire_NotifyChanged(1, Bstr("ParameterValueFromIndex(101,0,0)"), Bstr("VARIANT"),
                                Variant(5.0));
    raiser().Fire_NotifyExchanged(1, Bstr("OldMethod"), Bstr("NewMethod"));
    EXPECT_EQ(buffer->changesQueued(), 1u); // raised on this thread: at once
    EXPECT_EQ(buffer->methodChangesQueued(), 1u);
    ManualTimer& clock = timer();
    buffer->release();
    EXPECT_FALSE(buffer->subscribed());
    EXPECT_FALSE(clock.running());
    raiser().Fire_NotifyChanged(1, Bstr("ParameterValueFromIndex(102,0,0)"), Bstr("VARIANT"),
                                Variant(6.0));
    EXPECT_EQ(buffer->changesQueued(), 0u);
    clock.setEnabled(true);
    clock.tick();
    EXPECT_TRUE(delivered.empty());

    // Dropped with the panel's buffer: the driver's sink count falls back.
    auto again = makeBuffer();
    again.reset();
    raiser().Fire_NotifyChanged(1, Bstr("x"), Bstr("VARIANT"), Variant());
    EXPECT_TRUE(delivered.empty());
}

TEST_F(NotificationBufferDriverTest, NotificationsOfThreeDriverThreadsArriveHereInRaiseOrder) {
    auto buffer = makeBuffer();
    std::vector<int32_t> values;
    ScopedConnection order = buffer->DeviceDriverNotificationOfChange.connect(
        [&](int32_t, std::string location, std::string, Variant value) {
            EXPECT_EQ(location, "REG[ACTUAL].OBJ[1].NDR[GASTEMP]");
            values.push_back(value.lVal());
        });
    constexpr int kPerThread = 40;
    std::mutex turn; // one raise at a time, so that "raise order" is one order
    int32_t next = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                std::lock_guard lock(turn);
                raiser().Fire_NotifyChanged(1, Bstr("REG[ACTUAL].OBJ[1].NDR[GASTEMP]"),
                                            Bstr("VARIANT"), Variant(next++));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Nothing arrived on the driver's threads: all of it waits in this
    // thread's queue until it pumps.
    EXPECT_EQ(buffer->changesQueued(), 0u);
    ui->pump();
    ASSERT_EQ(buffer->changesQueued(), 3u * kPerThread);
    for (int i = 0; i < 3 * kPerThread; ++i)
        timer().tick();
    ASSERT_EQ(values.size(), 3u * kPerThread);
    for (int32_t i = 0; i < 3 * kPerThread; ++i)
        EXPECT_EQ(values[i], i);
}

} // namespace
