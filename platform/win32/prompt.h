// The message box of the PC side: a text, a caption, a set of buttons and an
// icon go in, the button the user pressed comes out. Code that asks the user
// calls prompt().Show(...); nothing here blocks unless the installed prompt
// does. By default nobody is asked: the request is written to the debugger
// output and answered with its default button, so that headless hosts and
// servers never hang on a box. A user interface installs its own prompt
// (a Qt message box) and tests a ScriptedPrompt; the innermost
// PromptOverride wins. One mutex guards the installed prompt.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The button sets, icons and answers keep the numbering of the platform's
// message box (MB_OK = 0 ... MB_RETRYCANCEL = 5; IDOK = 1 ... IDNO = 7), so
// that code written against those values reads the same here.
enum class PromptButtons {
    Ok = 0,
    OkCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5
};
enum class PromptIcon {
    None = 0,
    Error = 0x10,
    Question = 0x20,
    Warning = 0x30,
    Information = 0x40
};
enum class PromptAnswer { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct PromptRequest {
    std::string text;
    std::string caption;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    int defaultButton = 0; // index into the set's buttons, 0 = the first
};

// The buttons of a set, in the order the box shows them.
std::vector<PromptAnswer> promptButtons(PromptButtons buttons);
// The answer of the request's default button (the first one when the index is
// beyond the set).
PromptAnswer defaultAnswer(const PromptRequest& request);
// "OK", "Cancel", ... as a box labels them.
const char* promptAnswerName(PromptAnswer answer);

// The input box: a prompt text, a title, a default answer, and typing shown
// or hidden (a password). The answer is the text typed, nullopt on Cancel.
struct InputRequest {
    std::string text;
    std::string caption;
    std::string defaultText;
    bool hidden = false;
};

class IPrompt {
  public:
    virtual ~IPrompt() = default;
    virtual PromptAnswer Show(const PromptRequest& request) = 0;
    // Nobody is there to type: the default answer, as a box's default button.
    virtual std::optional<std::string> Input(const InputRequest& request) {
        return request.defaultText;
    }
};

// The installed prompt (the default one when no override lives).
IPrompt& prompt();

// Shorthand for prompt().Show with the request's fields.
PromptAnswer showPrompt(const std::string& text, const std::string& caption,
                        PromptButtons buttons = PromptButtons::Ok,
                        PromptIcon icon = PromptIcon::None, int defaultButton = 0);

// Shorthand for prompt().Input.
std::optional<std::string> showInput(const std::string& text, const std::string& caption,
                                     const std::string& defaultText = {}, bool hidden = false);

// Installs a prompt for its lifetime (nested overrides restore the outer one).
// The prompt must outlive the override.
class PromptOverride {
  public:
    explicit PromptOverride(IPrompt& prompt);
    ~PromptOverride();
    PromptOverride(const PromptOverride&) = delete;
    PromptOverride& operator=(const PromptOverride&) = delete;

  private:
    IPrompt* outer_;
};

// A prompt for tests: records every request and answers from a queue of
// scripted answers; with the queue empty it answers the default button.
// An answer that the request's buttons do not hold is a scripting fault and
// is recorded as such (answered with the default button instead).
class ScriptedPrompt : public IPrompt {
  public:
    PromptAnswer Show(const PromptRequest& request) override;

    void answer(PromptAnswer next);
    std::vector<PromptRequest> requests() const;
    // Input boxes: answered from their own queue (nullopt = Cancel); with the
    // queue empty, the default text.
    std::optional<std::string> Input(const InputRequest& request) override;
    void answerInput(std::optional<std::string> next);
    std::vector<InputRequest> inputRequests() const;
    // The texts shown, in order.
    std::vector<std::string> texts() const;
    size_t count() const;
    // Scripted answers that did not fit their request's buttons.
    size_t misfits() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::deque<PromptAnswer> answers_;
    std::vector<PromptRequest> requests_;
    std::deque<std::optional<std::string>> inputs_;
    std::vector<InputRequest> inputRequests_;
    size_t misfits_ = 0;
};

// Installs a ScriptedPrompt for its lifetime.
class ScopedScriptedPrompt : public ScriptedPrompt {
  public:
    ScopedScriptedPrompt() : override_(*this) {}

  private:
    PromptOverride override_;
};
