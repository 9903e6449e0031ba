// The form description: every row builds one control under its name, in a
// container made before it, with its tabs and keys; option rows form groups.
#include <gtest/gtest.h>

#include <set>

#include "shell/tuneForm.h"

TEST(TuneForm, EveryRowBuildsOneControlInsideAContainerMadeBeforeIt) {
    Form form("zida_tunecntrl");
    buildTuneForm(form);
    std::set<std::string> seen;
    for (const TuneControlSpec& spec : tuneFormControls()) {
        const std::string name = tuneControlName(spec);
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "twice";
        Control* control = form.find(name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind(), spec.kind);
        EXPECT_EQ(control->visible(), spec.visible);
        if (!spec.container.empty()) {
            EXPECT_TRUE(seen.contains(std::string(spec.container))) << "container comes later";
            Control* container = form.find(std::string(spec.container));
            ASSERT_NE(container, nullptr);
            if (spec.tabKey != 0) {
                auto* strip = dynamic_cast<TabStrip*>(container);
                ASSERT_NE(strip, nullptr);
                EXPECT_NE(strip->findTabByKey(spec.tabKey), 0);
            }
        }
        EXPECT_GT(spec.rect.width, 0);
        EXPECT_GT(spec.rect.height, 0);
    }
    EXPECT_EQ(form.controls().size(), tuneFormControls().size());

    const TabStrip& main = form.get<TabStrip>("SSActiveTabs1");
    EXPECT_EQ(main.tabCount(), 7);
    EXPECT_EQ(main.tabCaption(main.findTabByKey(3)), "Manual Tune");
    EXPECT_FALSE(main.tabVisible(main.findTabByKey(7)));
    const TabStrip& sub = form.get<TabStrip>("SSActiveTabs2");
    EXPECT_EQ(sub.tabCaption(sub.findTabByKey(8)), "Funnel");
    EXPECT_EQ(form.getOptionGroup("optTOFTuneType").count(), 5);
    EXPECT_EQ(form.get<OptionButton>("optTOFTuneType(2)").caption(), "Standard Tune");
    EXPECT_EQ(form.get<CheckBox>("chkTOFTunePolarity(2)").caption(), "Fast Polarity Switching");
}
