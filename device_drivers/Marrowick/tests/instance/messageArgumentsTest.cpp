// The shipped catalogue's messages that take arguments ("%s"), each raised
// the way the driver raises it: what reaches the host, the driver log and the
// not-ready texts names the instrument (or the caller's value) in place of
// every "%s", never the placeholder. Every such message of the catalogue must
// have its raise in the table below.
#include <map>
#include <regex>

#include "instance/CMSStates.h"
#include "tests/dataInstanceFixture.h"

namespace messageArgumentsTest {

namespace {

// How the driver raises a message.
enum class Raise {
    // An MS-option report of the option update (the model in place of %s),
    // with the update's word 109 and the framework's instrument class.
    OptionReport,
    // A pending condition shown as the not-ready text (the instrument type).
    NotReady,
    // The caller puts its values in before it reports (CQTofISTD's parent
    // calibration, the default tune file, the override report, the
    // reference-mass notice): the count of values it gives.
    CallerValues,
};

struct MessageRaise {
    int32_t id;
    Raise how;
    int32_t word = 0;           // OptionReport: the reported option, from the base
    int32_t frameworkClass = 0; // OptionReport
    size_t values = 1;          // CallerValues
};

void PrintTo(const MessageRaise& r, std::ostream* out) {
    *out << r.id;
}

// clang-format off
const MessageRaise kRaises[] = {
    {8444, Raise::CallerValues},  // the reference masses at a time
    {8445, Raise::CallerValues},
    {8446, Raise::CallerValues},
    {8473, Raise::CallerValues, 0, 0, 2}, // the parent and the child spectrum
    {8503, Raise::CallerValues},  // the damaged tune file's path
    {8504, Raise::CallerValues, 0, 0, 2}, // the damaged file and the one loaded
    {8505, Raise::CallerValues},  // the tune file's path
    {8507, Raise::CallerValues, 0, 0, 2}, // the damaged file and where it was kept
    {8589, Raise::NotReady},      // also logged by the option update of option 0
    {8589, Raise::OptionReport, 0, 1},
    {8712, Raise::CallerValues, 0, 0, 5}, // setpoint, segments, value, unit
    {20480, Raise::NotReady}, {20481, Raise::NotReady}, {20482, Raise::NotReady},
    {20484, Raise::NotReady}, {20485, Raise::NotReady}, {20486, Raise::NotReady},
    {20488, Raise::NotReady}, {20489, Raise::NotReady},
    {20490, Raise::NotReady}, {20491, Raise::NotReady}, {20492, Raise::NotReady},
    {20493, Raise::NotReady},
    {20490, Raise::OptionReport, 6, 1},  // a 4 GHz TOF where the framework has a Q-TOF
    {20491, Raise::OptionReport, 29, 0}, // a Q-TOF where the framework has a TOF
    {20492, Raise::OptionReport, 0, 1},  // the unsupported option
    {20493, Raise::OptionReport, 2, 0},  // a 1 GHz TOF, supported in part
};
// clang-format on

std::map<int32_t, std::string> entriesWithArguments() {
    std::map<int32_t, std::string> out;
    for (const auto& [id, text] : messageCatalogue().entries())
        if (messageArgumentCount(text) > 0)
            out.emplace(id, text);
    return out;
}

TEST(MessageArguments, EveryCatalogueEntryWithArgumentsHasItsRaise) {
    const std::map<int32_t, std::string> entries = entriesWithArguments();
    ASSERT_FALSE(entries.empty());
    for (const auto& [id, text] : entries) {
        bool listed = false;
        for (const MessageRaise& r : kRaises)
            listed = listed || r.id == id;
        EXPECT_TRUE(listed) << id << " " << text;
    }
    for (const MessageRaise& r : kRaises) {
        const auto entry = entries.find(r.id);
        ASSERT_NE(entry, entries.end()) << r.id << " takes no argument or is gone";
        if (r.how == Raise::CallerValues)
            EXPECT_EQ(messageArgumentCount(entry->second), r.values) << r.id;
        else
            EXPECT_EQ(messageArgumentCount(entry->second), 1u) << r.id;
    }
}

class MessageRaiseTest : public DataInstanceTest,
                         public ::testing::WithParamInterface<MessageRaise> {
  protected:
    void start() {
        writeConfig({"TraceFile=" + logPath()});
        driver = &addDriver();
        ASSERT_TRUE(instance().Initialized());
        driver->clear();
    }
    FakeDriverObject* driver = nullptr;
};

TEST_P(MessageRaiseTest, TheRaisedTextCarriesItsArgument) {
    const MessageRaise& r = GetParam();
    const std::string format = messageCatalogue().text(r.id).value_or("");
    ASSERT_FALSE(format.empty()) << r.id;
    start();
    const std::string type = instance().InstrumentTypeText();
    ASSERT_FALSE(type.empty());
    switch (r.how) {
    case Raise::OptionReport: {
        instance().SetFrameworkInstrumentClass(r.frameworkClass);
        ASSERT_EQ(instance().UpdateMSFlavors(r.word, 1), S_OK);
        const std::string model = globalModelName().str();
        const std::string named = substituteMessage(format, {model.empty() ? type : model});
        if (r.id == 8589) {
            EXPECT_NE(logText().find(named), std::string::npos) << logText();
        } else {
            size_t found = 0;
            for (const RecordedReport& report : driver->reports())
                found += report.fields.message.str() == named;
            EXPECT_EQ(found, 1u) << named;
        }
        break;
    }
    case Raise::NotReady:
        ASSERT_EQ(instance().AddErrorString(r.id, 1000, 1, Bstr()), S_OK);
        EXPECT_EQ(instance().HighestPriorityErrorStrings(0).str(),
                  substituteMessage(format, {type}));
        break;
    case Raise::CallerValues:
        // The caller's values through the report itself.
        ASSERT_EQ(instance().QvlMSReportError(kSeverityInformation, r.id, nullptr, kSourceGeneral,
                                              {"1", "2", "3", "4", "5"}),
                  S_OK);
        break;
    }
    for (const RecordedReport& report : driver->reports())
        EXPECT_EQ(report.fields.message.str().find("%s"), std::string::npos)
            << report.fields.message.str();
    EXPECT_EQ(instance().HighestPriorityErrorStrings(0).str().find("%s"), std::string::npos);
    EXPECT_EQ(logText().find("%s"), std::string::npos) << logText();
}

std::string raiseName(const ::testing::TestParamInfo<MessageRaise>& p) {
    const char* how[] = {"OptionReport", "NotReady", "CallerValues"};
    return std::to_string(p.param.id) + "_" + how[static_cast<int>(p.param.how)];
}

INSTANTIATE_TEST_SUITE_P(Catalogue, MessageRaiseTest, ::testing::ValuesIn(kRaises), raiseName);

} // namespace

} // namespace messageArgumentsTest
