// The line-voltage and serial-number dialogs and their console drivers.
#include "settingDialogs.h"

#include <cctype>
#include <cstdio>
#include <iostream>

#include "controllerSession.h"

namespace {

struct VoltageRow {
    const char* label;
    float threshold;
    float stored;
};
constexpr VoltageRow kVoltageRows[LineVoltageDialog::kRows] = {
    {"(Shipping Default)", 110.0f, 10.0f},
    {"190", 98.0f, 100.0f},
    {"200", 91.0f, 95.2f},
    {"208", 81.0f, 88.0f},
    {"220", 74.0f, 76.7f},
    {"230", 69.0f, 72.0f},
    {"240", 64.0f, 66.1f},
    {"250", 54.0f, 60.9f},
};
constexpr float kDefaultVoltageValue = 10.0f;
constexpr float kConfirmedValue = 55.0f;
constexpr size_t kSerialDigits = 8;

std::function<bool(std::string*)> g_input;

std::string format(const char* f, const char* text) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, f, text);
    return buffer;
}

} // namespace

void setConsoleInput(std::function<bool(std::string*)> readLine) {
    g_input = std::move(readLine);
}

bool readConsoleLine(std::string* line) {
    if (g_input)
        return g_input(line);
    if (!std::getline(std::cin, *line))
        return false;
    while (!line->empty() && (line->back() == '\r' || line->back() == '\n'))
        line->pop_back();
    return true;
}

bool isYes(const std::string& answer) {
    return !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
}

const char* LineVoltageDialog::label(int row) {
    return kVoltageRows[row].label;
}

float LineVoltageDialog::storedValue(int row) {
    return kVoltageRows[row].stored;
}

LineVoltageDialog::LineVoltageDialog(float value) : value_(value) {
    ask();
}

void LineVoltageDialog::ask() {
    confirming_ = false;
    if (value_ >= kConfirmedValue) {
        menu_ = false;
        offered_ = 0;
        for (int row = 0; row < kRows; ++row) {
            if (kVoltageRows[row].threshold <= value_) {
                offered_ = row;
                break;
            }
        }
        prompt_ = format("\r\nThe nominal line voltage is %s.  Is this correct? (Y=Yes): ",
                         kVoltageRows[offered_].label);
        return;
    }
    menu_ = true;
    offered_ = -1;
    prompt_ = format("\r\nNominal line voltage:\r\n0: %s", kVoltageRows[0].label);
    for (int row = 1; row < kRows; ++row) {
        char line[64];
        std::snprintf(line, sizeof line, "\r\n%d: %s volts", row, kVoltageRows[row].label);
        prompt_ += line;
    }
    prompt_ += "\r\n\nSelect item ";
    for (int row = 0; row <= 5; ++row)
        prompt_ += std::to_string(row) + ", ";
    prompt_ += "6 or 7 closest\r\nto the nominal power line voltage: ";
}

void LineVoltageDialog::answer(const std::string& line) {
    if (done_)
        return;
    if (!menu_) {
        // The recognised value, confirmed or not.
        if (isYes(line)) {
            done_ = true;
            prompt_.clear();
            return;
        }
        value_ = kDefaultVoltageValue;
        ask();
        return;
    }
    if (confirming_) {
        if (isYes(line)) {
            value_ = kVoltageRows[offered_].stored;
            done_ = true;
            prompt_.clear();
            return;
        }
        ask();
        return;
    }
    int row = -1;
    if (std::sscanf(line.c_str(), "%d", &row) != 1 || row < 0 || row >= kRows) {
        ask();
        return;
    }
    offered_ = row;
    confirming_ = true;
    prompt_ = format("Is the nominal line voltage %s correct? (Y=Yes): ", kVoltageRows[row].label);
}

SerialNumberDialog::SerialNumberDialog(long number) : number_(number) {
    ask();
}

void SerialNumberDialog::ask() {
    if (number_ > 0) {
        char text[256];
        std::snprintf(
            text, sizeof text,
            "\r\nCheck the serial number on the Mass Spectometer front panel,\r\nlower right "
            "tag vs >%ld<.  Is the serial number the same? (Y=Yes): ",
            number_);
        prompt_ = text;
        return;
    }
    prompt_ = "\r\nType the serial number from the Mass Spectometer front panel, lower right "
              "tag.\r\nType exactly eight characters.\r\nDo not use any alphabeta characters for "
              "the serial number: ";
}

void SerialNumberDialog::answer(const std::string& line) {
    if (done_)
        return;
    if (number_ > 0) {
        if (isYes(line)) {
            done_ = true;
            prompt_.clear();
            return;
        }
        number_ = -1;
        ask();
        return;
    }
    // Exactly eight digits; anything else is asked again (a number with
    // letters in it would be cut at its first letter).
    bool digits = line.size() == kSerialDigits;
    for (const char c : line)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (digits)
        number_ = std::strtol(line.c_str(), nullptr, 10);
    ask();
}

namespace {

template <class Dialog>
bool runDialog(Dialog& dialog) {
    while (!dialog.done()) {
        sessionPrint(dialog.prompt());
        std::string line;
        if (!readConsoleLine(&line)) {
            sessionPrint("\nNo answer: the console input ended.\n");
            return false;
        }
        dialog.answer(line);
    }
    return true;
}

} // namespace

int askLineVoltage(const std::string& path) {
    float value = kDefaultVoltageValue;
    if (std::FILE* file = std::fopen(path.c_str(), "r+")) {
        if (std::fscanf(file, "%f", &value) != 1)
            value = kDefaultVoltageValue;
        std::fclose(file);
    }
    LineVoltageDialog dialog(value);
    if (!runDialog(dialog))
        return 0;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return -1;
    std::fprintf(file, "%.1f\r\n", static_cast<double>(dialog.value()));
    return std::fclose(file) == 0 ? 1 : -1;
}

int askSerialNumber(const std::string& path) {
    long number = 0;
    if (std::FILE* file = std::fopen(path.c_str(), "r+")) {
        if (std::fscanf(file, "%ld", &number) != 1)
            number = 0;
        std::fclose(file);
    }
    SerialNumberDialog dialog(number);
    if (!runDialog(dialog))
        return 0;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return -1;
    std::fprintf(file, "%ld\r\n", dialog.number());
    return std::fclose(file) == 0 ? 1 : -1;
}
