// SarnwickLink: the diagnostics link library's one connection to the
// firmware, behind the 32 exports. Two channels to the opened address: a
// console session kept open (console words and their trace lines) and an
// atom link (DirectFirmwareLink: the newest parameter block, its push, the
// command atoms, the newest spectrum). A pull that finds the newest block
// stale opens both channels again, at most once a retry interval, until
// closeInstrument. One mutex serialises the calls; the atom link's reader
// thread is the link's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "DirectFirmwareLink.h"
#include "consoleAnswers.h"
#include "consoleChannel.h"
#include "sarnwickSettings.h"

inline constexpr const char* kSarnwickVersion = "Sarnwick 1.0 (console and atom link)";

class SarnwickLink {
  public:
    // Seconds a console answer's prompt, or a trace line after it, may take
    // (times the settings' wait scale).
    static constexpr double kPromptSeconds = 5.0;
    static constexpr double kTraceSeconds = 2.0;
    static constexpr double kConnectSeconds = 5.0;
    static constexpr size_t kMaxConsoleLine = 999;

    explicit SarnwickLink(std::unique_ptr<IConsoleSession> console = nullptr);
    ~SarnwickLink();
    SarnwickLink(const SarnwickLink&) = delete;
    SarnwickLink& operator=(const SarnwickLink&) = delete;

    int32_t open(const char* address);
    int32_t close();
    int32_t pull(int32_t count, float* block);
    int32_t push(int32_t count, const float* block);

    // Console reads into `text` (the caller's buffer filled by the export).
    int32_t runState(std::string* text);
    int32_t trace(std::string* text, int32_t size);
    int32_t readbacks(std::string* text);
    int32_t versions(std::string* text);
    int32_t telnet(const char* line, std::string* answer);
    int32_t peek(uint32_t address, uint32_t* value);
    int32_t poke(uint32_t address, uint32_t value);
    int32_t zanborVoltages(double* values);
    int32_t disableZanborFaults(int32_t mask);
    // The quadrupole's operating DDS frequency (the one the firmware keeps
    // for its start, whatever a sweep set last) and its polarity bit are read
    // from the firmware; a set of either is kept there for the next start.
    int32_t setDipFrequency(float megahertz);
    int32_t dipFrequency(float* megahertz);
    int32_t polarityBit(int32_t* bit);
    int32_t setPolarityBit(int32_t bit);
    // The slicer's electrometer: on or off, and one reading in pA.
    int32_t electrometer(bool on);
    int32_t readElectrometer(double* picoamps);
    // The firmware's R&D experiment read-out 1 or 2.
    int32_t experiment(int which, std::string* text);

    // Atom link.
    int32_t command(uint32_t code, const char* what);
    int32_t dataStats(double* mean, double* peakToPeak, double* noise);

    std::string lastError() const;

    // Command atom codes of the instrument's state machine.
    static constexpr uint32_t kPumpDownCommand = 6;
    static constexpr uint32_t kVentCommand = 7;
    static constexpr uint32_t kRecoverCommand = 8;

  private:
    // The console's answer to a line (ConsoleChannel's rule for a missing prompt).
    std::optional<std::string> consoleAnswer(const std::string& line, bool reads);
    // The answer and the trace lines after it until `done` holds for the
    // text seen (at most the trace bound); nullopt when it never did.
    std::optional<std::string> traceUntil(std::string seen,
                                          const std::function<bool(std::string_view)>& done);
    // The quad settings the firmware traces, or nullopt (the reason kept).
    std::optional<QuadSettings> quadSettings(const char* call);
    // Opens both channels to address_ with settings_; false when the atom link did not open.
    bool openChannels();
    // After the newest block went stale: both channels opened again, at
    // most once a retry interval, so that a firmware that started again is
    // found without a new openInstrument.
    void reconnectWhenDue();
    void fail(std::string why) { lastError_ = std::move(why); }
    double traceSeconds() const { return kTraceSeconds * settings_.waitScale; }

    mutable std::mutex mutex_;
    ConsoleChannel console_;
    DirectFirmwareLink atoms_;
    bool atomsOpen_ = false;
    SarnwickSettings settings_;
    std::string address_;
    std::string lastError_;
    std::chrono::steady_clock::time_point lastConnect_{};
};
