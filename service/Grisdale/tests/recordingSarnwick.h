// A diagnostics library for the window's tests: it records every call, pulls
// the block a test puts in `pulled`, keeps every pushed block, answers console
// lines by a table (unknown lines: sent) and holds registers for peek and poke.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sarnwickBinding.h"

class RecordingSarnwick : public ISarnwick {
  public:
    std::vector<std::string> calls;
    std::array<float, kSarnwickParmCount> pulled{};
    int32_t pullStatus = 1;
    int32_t pushStatus = 1;
    int32_t openStatus = 1;
    std::vector<std::array<float, kSarnwickParmCount>> pushed;
    std::vector<std::string> lines;     // console lines, in order
    std::set<std::string> failingLines; // lines the library does not send
    std::map<std::string, std::string> answers;
    std::map<uint32_t, uint32_t> registers;
    std::vector<int32_t> zanborMasks;
    int recovers = 0;
    int modes = 0;
    // Texts by decorated name ("_getTrace@12"), with the status of each read
    // (1 unless told); a name without a text answers "text".
    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> textStatus;
    std::array<double, kSarnwickZanborValues> zanbor{};
    int32_t zanborStatus = 1;
    int32_t pumpDownStatus = 1;
    int32_t ventStatus = 1;
    int32_t leakCalStatus = 0;
    // Called at every push, before it is kept (a test looks at the window then).
    std::function<void()> onPush;
    // The instrument keeps what is pushed: later pulls answer it.
    bool keepPushed = false;
    // Answers of a register read by address (unset: the registers map).
    std::function<uint32_t(uint32_t)> peekAnswer;
    // The electrometer: readings in turn (then 0), its ready and off results.
    std::deque<double> readings;
    std::deque<int32_t> enableResults; // then 1
    int32_t disableStatus = 1;
    int electrometerReads = 0;
    // Baseline statistics in turn (mean, peak-to-peak, noise) with their results.
    struct Stats {
        int32_t status;
        double mean, peakToPeak, noise;
    };
    std::deque<Stats> stats;
    float dipFrequency = 1.015f;
    std::vector<float> dipFrequenciesSet;
    int32_t polarityBit = 0;
    std::vector<int32_t> polarityBitsSet;

    int32_t openInstrument(const char* address) override {
        calls.push_back(std::string("open ") + address);
        return openStatus;
    }
    int32_t closeInstrument(const char*) override {
        calls.push_back("close");
        return 1;
    }
    int32_t pullParms(int32_t count, float* block) override {
        calls.push_back("pull");
        std::memcpy(block, pulled.data(), sizeof(float) * static_cast<size_t>(count));
        return pullStatus;
    }
    int32_t pushParms(int32_t count, const float* block) override {
        calls.push_back("push");
        if (onPush)
            onPush();
        std::array<float, kSarnwickParmCount> b{};
        std::memcpy(b.data(), block, sizeof(float) * static_cast<size_t>(count));
        pushed.push_back(b);
        if (keepPushed)
            pulled = b;
        return pushStatus;
    }
    int32_t readText(const char* decorated, char* text, int32_t*, int32_t size) override {
        calls.push_back(decorated);
        const auto t = texts.find(decorated);
        std::snprintf(text, static_cast<size_t>(size), "%s",
                      t == texts.end() ? "text" : t->second.c_str());
        const auto s = textStatus.find(decorated);
        return s == textStatus.end() ? 1 : s->second;
    }
    int32_t sendTelnetCommand(const char* line) override {
        lines.push_back(line);
        return failingLines.count(line) ? 0 : 1;
    }
    int32_t sendTelnetCommandWithResponse(const char* line, char* text, int32_t*,
                                          int32_t size) override {
        lines.push_back(line);
        const auto a = answers.find(line);
        std::snprintf(text, static_cast<size_t>(size), "%s",
                      a == answers.end() ? "" : a->second.c_str());
        return failingLines.count(line) ? 0 : 1;
    }
    int32_t msePeek(uint32_t address, uint32_t* value) override {
        calls.push_back("peek " + std::to_string(address));
        *value = peekAnswer ? peekAnswer(address) : registers[address];
        return 1;
    }
    int32_t msePoke(uint32_t address, uint32_t value) override {
        calls.push_back("poke " + std::to_string(address) + " " + std::to_string(value));
        registers[address] = value;
        return 1;
    }
    int32_t getZanborVoltages(double* values) override {
        calls.push_back("zanbor");
        if (zanborStatus == 1)
            std::copy(zanbor.begin(), zanbor.end(), values);
        return zanborStatus;
    }
    int32_t readElectrometer(double* picoamps) override {
        calls.push_back("readElectrometer");
        ++electrometerReads;
        *picoamps = 0;
        if (!readings.empty()) {
            *picoamps = readings.front();
            readings.pop_front();
        }
        return 1;
    }
    int32_t electrometerEnable(int32_t) override {
        calls.push_back("electrometerEnable");
        if (enableResults.empty())
            return 1;
        const int32_t r = enableResults.front();
        enableResults.pop_front();
        return r;
    }
    int32_t electrometerDisable(int32_t) override {
        calls.push_back("electrometerDisable");
        return disableStatus;
    }
    int32_t dataStats(double* mean, double* peakToPeak, double* noise) override {
        calls.push_back("dataStats");
        if (stats.empty())
            return 0;
        const Stats s = stats.front();
        stats.pop_front();
        *mean = s.mean;
        *peakToPeak = s.peakToPeak;
        *noise = s.noise;
        return s.status;
    }
    int32_t getQuadDipFrequency(float* frequency) override {
        *frequency = dipFrequency;
        return 1;
    }
    int32_t setQuadDipFrequency(float frequency) override {
        dipFrequenciesSet.push_back(frequency);
        return 1;
    }
    int32_t getQuadPolarityBit(int32_t* bit) override {
        *bit = polarityBit;
        return 1;
    }
    int32_t setQuadPolarityBit(int32_t bit) override {
        polarityBitsSet.push_back(bit);
        return 1;
    }
    int32_t pumpDown(int32_t) override {
        calls.push_back("pumpDown");
        return pumpDownStatus;
    }
    int32_t vent(int32_t) override {
        calls.push_back("vent");
        return ventStatus;
    }
    int32_t recoverFault(int32_t) override {
        calls.push_back("recoverFault");
        ++recovers;
        return 1;
    }
    int32_t leakCal(int32_t) override {
        calls.push_back("leakCal");
        return leakCalStatus;
    }
    int32_t disableZanborCurrentFaults(int32_t mask) override {
        zanborMasks.push_back(mask);
        return 1;
    }
    int32_t startGraphing(int32_t) override { return 1; }
    int32_t instrumentMode(int32_t) override {
        ++modes;
        return 1;
    }
};
