#include "prompt.h"

#include <gtest/gtest.h>

#include "debugOutput.h"

TEST(PromptTest, UnattendedBoxesAnswerTheirDefaultButtonAndAreTraced) {
    struct Case {
        PromptButtons buttons;
        int defaultButton;
        PromptAnswer answer;
    };
    const Case cases[] = {
        {PromptButtons::Ok, 0, PromptAnswer::Ok},
        {PromptButtons::OkCancel, 1, PromptAnswer::Cancel},
        {PromptButtons::YesNo, 1, PromptAnswer::No},
        {PromptButtons::YesNoCancel, 2, PromptAnswer::Cancel},
        {PromptButtons::AbortRetryIgnore, 0, PromptAnswer::Abort},
        {PromptButtons::RetryCancel, 7, PromptAnswer::Retry}, // beyond the set: the first
    };
    for (const Case& c : cases) {
        DebugOutputCapture capture;
        EXPECT_EQ(showPrompt("Text", "Caption", c.buttons, PromptIcon::Warning, c.defaultButton),
                  c.answer);
        EXPECT_EQ(capture.text(),
                  std::string("Prompt \"Caption\": Text -> ") + promptAnswerName(c.answer) + "\n");
    }
}

TEST(PromptTest, ScriptedPromptRecordsRequestsAndAnswersInOrder) {
    ScopedScriptedPrompt scripted;
    scripted.answer(PromptAnswer::No);
    scripted.answer(PromptAnswer::Retry); // does not fit an OK/Cancel box
    EXPECT_EQ(showPrompt("first", "A", PromptButtons::YesNo), PromptAnswer::No);
    EXPECT_EQ(showPrompt("second", "B", PromptButtons::OkCancel), PromptAnswer::Ok);
    EXPECT_EQ(showPrompt("third", "C", PromptButtons::YesNo, PromptIcon::Question, 1),
              PromptAnswer::No); // queue empty: the default button
    EXPECT_EQ(scripted.texts(), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(scripted.misfits(), 1u);
    EXPECT_EQ(scripted.requests()[2].icon, PromptIcon::Question);
    EXPECT_EQ(scripted.requests()[1].caption, "B");
}

TEST(PromptTest, NestedOverridesRestoreTheOuterPrompt) {
    ScopedScriptedPrompt outer;
    {
        ScopedScriptedPrompt inner;
        showPrompt("inner", "X");
        EXPECT_EQ(inner.count(), 1u);
    }
    showPrompt("outer", "X");
    EXPECT_EQ(outer.texts(), std::vector<std::string>{"outer"});
}

TEST(PromptTest, InputBoxesAnswerFromTheirOwnQueue) {
    // Nobody there to type: the default answer.
    EXPECT_EQ(showInput("Address:", "IP Address", "192.168.10.2"), "192.168.10.2");
    ScopedScriptedPrompt scripted;
    scripted.answerInput("127.0.0.1");
    scripted.answerInput(std::nullopt); // Cancel
    scripted.answer(PromptAnswer::Cancel);
    EXPECT_EQ(showInput("Address:", "IP Address", "x"), "127.0.0.1");
    EXPECT_EQ(showInput("Password:", "Factory", "", true), std::nullopt);
    EXPECT_EQ(showInput("Again:", "T", "kept"), "kept");
    ASSERT_EQ(scripted.inputRequests().size(), 3u);
    EXPECT_TRUE(scripted.inputRequests()[1].hidden);
    EXPECT_EQ(scripted.inputRequests()[0].caption, "IP Address");
    // Message boxes keep their own answers.
    EXPECT_EQ(showPrompt("q", "c", PromptButtons::OkCancel), PromptAnswer::Cancel);
}
