// AbortHelper over the tune preferences file of a temporary tune folder.
#include <gtest/gtest.h>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "tuneTestSupport.h"
#include "xmlDocument.h"

namespace {

std::string preferences(const std::string& abortElement) {
    return "<?xml version=\"1.0\"?>\n<TunePreferences>\n  <LogSetpointTraffic>Yes"
           "</LogSetpointTraffic>\n" +
           abortElement + "  <AICLoggingEnabled>0</AICLoggingEnabled>\n</TunePreferences>\n";
}

class AbortHelperTest : public TuneFolderTest {
  protected:
    AbortHelperTest() {
        write("TunePreferences.xml", preferences("  <AbortFlag>0</AbortFlag>\n"));
        EXPECT_EQ(createInstance(CLSID_AbortHelper, abort), S_OK);
    }
    bool aborted() {
        bool value = false;
        const HRESULT hr = abort->UserHasClickedAbort(&value);
        EXPECT_EQ(hr, S_OK) << vbErrorFromCall(hr).description();
        return value;
    }

    ComPtr<_AbortHelper> abort;
};

TEST_F(AbortHelperTest, OnlyTheExactTextZeroMeansNoAbort) {
    const struct {
        const char* element;
        bool aborted;
    } cases[] = {{"<AbortFlag>0</AbortFlag>", false}, {"<AbortFlag>1</AbortFlag>", true},
                 {"<AbortFlag></AbortFlag>", true},   {"<AbortFlag> 0</AbortFlag>", true},
                 {"<AbortFlag>0 </AbortFlag>", true}, {"<AbortFlag>00</AbortFlag>", true},
                 {"<AbortFlag>No</AbortFlag>", true}};
    for (const auto& c : cases) {
        write("TunePreferences.xml", preferences(std::string("  ") + c.element + "\n"));
        const TraceMark mark;
        EXPECT_EQ(aborted(), c.aborted) << c.element;
        EXPECT_TRUE(mark.has(c.aborted ? "Ostrabel 9 - UserHasClickedAbort: Process Aborted by "
                                         "XML flag"
                                       : "Ostrabel 9 - UserHasClickedAbort: Abort value is set "
                                         "to 0"))
            << c.element;
    }
}

TEST_F(AbortHelperTest, ARequestOfAnotherProcessIsSeenByTheNextPoll) {
    EXPECT_FALSE(aborted());
    ComPtr<_AbortHelper> other;
    ASSERT_EQ(createInstance(kProgId_AbortHelper, other), S_OK);
    Variant result(int32_t{7});
    ASSERT_EQ(other->TriggerAbort(&result), S_OK);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(aborted());
}

TEST_F(AbortHelperTest, TriggerThenResetLeavesZeroAndEveryOtherElementAsItWas) {
    const std::string before = preferences("  <AbortFlag>0</AbortFlag>\n");
    Variant result;
    ASSERT_EQ(abort->TriggerAbort(&result), S_OK);
    EXPECT_NE(read("TunePreferences.xml").find("<AbortFlag>1</AbortFlag>"), std::string::npos);
    ASSERT_EQ(abort->Reset(), S_OK);
    XmlDocument original;
    XmlDocument now;
    ASSERT_TRUE(original.loadText(before));
    ASSERT_TRUE(now.loadFile(file("TunePreferences.xml")));
    EXPECT_EQ(now.text(), original.text());
}

TEST_F(AbortHelperTest, WithoutTheFlagElementAllThreeFailAndAddNothing) {
    const std::string without = preferences("");
    write("TunePreferences.xml", without);
    const VbError missing(-904, "Item[AbortFlag] not found in Tune XML config file",
                          "AutotuneParameterXMLConfigFileReader");
    const TraceMark mark;
    bool value = false;
    EXPECT_EQ(errorOf(abort->UserHasClickedAbort(&value)), missing);
    EXPECT_TRUE(
        mark.has("Ostrabel 9 - UserHasClickedAbort: Error[-904]: " + missing.description()));
    EXPECT_EQ(errorOf(abort->Reset()), missing);
    Variant result;
    EXPECT_EQ(errorOf(abort->TriggerAbort(&result)), missing);
    EXPECT_EQ(read("TunePreferences.xml"), without);
}

} // namespace
