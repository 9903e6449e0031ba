// The message box stand-in (see prompt.h).
#include "prompt.h"

#include <algorithm>

#include "debugOutput.h"

namespace {

class DefaultPrompt : public IPrompt {
  public:
    PromptAnswer Show(const PromptRequest& request) override {
        const PromptAnswer answer = defaultAnswer(request);
        OutputDebugString("Prompt \"" + request.caption + "\": " + request.text + " -> " +
                          promptAnswerName(answer) + "\n");
        return answer;
    }
};

std::mutex& promptMutex() {
    static std::mutex mutex;
    return mutex;
}

IPrompt* g_prompt = nullptr; // guarded by promptMutex; null = the default prompt

} // namespace

std::vector<PromptAnswer> promptButtons(PromptButtons buttons) {
    using A = PromptAnswer;
    switch (buttons) {
    case PromptButtons::Ok:
        return {A::Ok};
    case PromptButtons::OkCancel:
        return {A::Ok, A::Cancel};
    case PromptButtons::AbortRetryIgnore:
        return {A::Abort, A::Retry, A::Ignore};
    case PromptButtons::YesNoCancel:
        return {A::Yes, A::No, A::Cancel};
    case PromptButtons::YesNo:
        return {A::Yes, A::No};
    case PromptButtons::RetryCancel:
        return {A::Retry, A::Cancel};
    }
    return {A::Ok};
}

PromptAnswer defaultAnswer(const PromptRequest& request) {
    const std::vector<PromptAnswer> set = promptButtons(request.buttons);
    if (request.defaultButton >= 0 && static_cast<size_t>(request.defaultButton) < set.size())
        return set[static_cast<size_t>(request.defaultButton)];
    return set.front();
}

const char* promptAnswerName(PromptAnswer answer) {
    switch (answer) {
    case PromptAnswer::Ok:
        return "OK";
    case PromptAnswer::Cancel:
        return "Cancel";
    case PromptAnswer::Abort:
        return "Abort";
    case PromptAnswer::Retry:
        return "Retry";
    case PromptAnswer::Ignore:
        return "Ignore";
    case PromptAnswer::Yes:
        return "Yes";
    case PromptAnswer::No:
        return "No";
    }
    return "?";
}

IPrompt& prompt() {
    static DefaultPrompt fallback;
    std::lock_guard lock(promptMutex());
    return g_prompt ? *g_prompt : fallback;
}

PromptAnswer showPrompt(const std::string& text, const std::string& caption, PromptButtons buttons,
                        PromptIcon icon, int defaultButton) {
    return prompt().Show(PromptRequest{text, caption, buttons, icon, defaultButton});
}

std::optional<std::string> showInput(const std::string& text, const std::string& caption,
                                     const std::string& defaultText, bool hidden) {
    return prompt().Input(InputRequest{text, caption, defaultText, hidden});
}

std::optional<std::string> ScriptedPrompt::Input(const InputRequest& request) {
    std::lock_guard lock(mutex_);
    inputRequests_.push_back(request);
    if (inputs_.empty())
        return request.defaultText;
    auto next = inputs_.front();
    inputs_.pop_front();
    return next;
}

void ScriptedPrompt::answerInput(std::optional<std::string> next) {
    std::lock_guard lock(mutex_);
    inputs_.push_back(std::move(next));
}

std::vector<InputRequest> ScriptedPrompt::inputRequests() const {
    std::lock_guard lock(mutex_);
    return inputRequests_;
}

PromptOverride::PromptOverride(IPrompt& installed) {
    std::lock_guard lock(promptMutex());
    outer_ = g_prompt;
    g_prompt = &installed;
}

PromptOverride::~PromptOverride() {
    std::lock_guard lock(promptMutex());
    g_prompt = outer_;
}

PromptAnswer ScriptedPrompt::Show(const PromptRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty())
        return defaultAnswer(request);
    const PromptAnswer next = answers_.front();
    answers_.pop_front();
    const std::vector<PromptAnswer> set = promptButtons(request.buttons);
    if (std::find(set.begin(), set.end(), next) == set.end()) {
        ++misfits_;
        return defaultAnswer(request);
    }
    return next;
}

void ScriptedPrompt::answer(PromptAnswer next) {
    std::lock_guard lock(mutex_);
    answers_.push_back(next);
}

std::vector<PromptRequest> ScriptedPrompt::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> ScriptedPrompt::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const PromptRequest& request : requests_)
        texts.push_back(request.text);
    return texts;
}

size_t ScriptedPrompt::count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

size_t ScriptedPrompt::misfits() const {
    std::lock_guard lock(mutex_);
    return misfits_;
}

void ScriptedPrompt::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    answers_.clear();
    misfits_ = 0;
}
