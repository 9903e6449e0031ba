// The two instrument-specific dialogs of an update, as models that take the
// operator's answer lines one at a time and say what to show next: the
// nominal line voltage (kept as powerLineVoltage.txt, the firmware's source
// heater drive limit in percent) and the instrument's serial number
// (serialnumber.txt). The console (askLineVoltage, askSerialNumber) and the
// window of view/ drive the same models.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Where the console dialogs read answer lines from (stdin when unset);
// false at the end of the input.
void setConsoleInput(std::function<bool(std::string*)> readLine);
bool readConsoleLine(std::string* line);
bool isYes(const std::string& answer);

class LineVoltageDialog {
  public:
    static constexpr int kRows = 8;
    static const char* label(int row);
    static float storedValue(int row);

    // Starts from the value the controller's file held (10.0 when none).
    explicit LineVoltageDialog(float value = 10.0f);
    // The text to show before the next answer ("" once done).
    const std::string& prompt() const { return prompt_; }
    // Takes one answer line.
    void answer(const std::string& line);
    bool done() const { return done_; }
    float value() const { return value_; }
    // The row offered for recognition or confirmation, -1 in the menu.
    int offeredRow() const { return offered_; }
    bool inMenu() const { return menu_; }

  private:
    void ask(); // step 2 of the dialog: recognition or menu
    float value_;
    int offered_ = -1;
    bool menu_ = false;
    bool confirming_ = false; // a menu row awaits its confirmation
    bool done_ = false;
    std::string prompt_;
};

class SerialNumberDialog {
  public:
    explicit SerialNumberDialog(long number = 0);
    const std::string& prompt() const { return prompt_; }
    void answer(const std::string& line);
    bool done() const { return done_; }
    long number() const { return number_; }
    bool typing() const { return number_ <= 0; }

  private:
    void ask();
    long number_;
    bool done_ = false;
    std::string prompt_;
};

// The console dialogs on a local file: 1 when the file was written, -1 when
// it cannot be written, 0 when the console input ended first.
int askLineVoltage(const std::string& path);
int askSerialNumber(const std::string& path);
