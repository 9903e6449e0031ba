// The emulated instrument's serial devices: the APPI lamp supply and the slicer
// controller, each answering on a pseudo-terminal the commands the firmware
// sends on its line (text commands ending in a carriage return). A
// PseudoTerminalDevice owns the terminal pair and a thread that reads the
// commands, hands each to its device model and writes the answer back. The
// models keep their state under a lock of their own, so that tests and the
// device program may look at them while the thread runs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A device that answers one command line (without its carriage return).
class LineDevice {
  public:
    virtual ~LineDevice() = default;
    virtual std::string answer(const std::string& command) = 0;
};

// The APPI lamp supply: "S" answers the status text ("Lamp: Enabled" or
// "Lamp: Disabled", then "Drive <volts>"), "V<volts>" sets the drive voltage,
// "O" lights the lamp (only with a drive voltage set), "X" puts it out. Only
// the status query is answered.
class LampSupply : public LineDevice {
  public:
    std::string answer(const std::string& command) override;
    bool lampOn() const;
    int driveVolts() const;

  private:
    mutable std::mutex mutex_;
    bool on_ = false;
    int driveVolts_ = 0;
};

// The slicer controller: ten index positions, answering "ver", "fault?",
// "pos?", "home" and "pos <n>" as a healthy controller does, or with the
// fault it is given.
enum class SlicerFault { none, driver, cantFindHome, cantMoveFromHome, positionUnknown };
bool slicerFaultFromName(const std::string& name, SlicerFault* fault);

class SlicerController : public LineDevice {
  public:
    static constexpr int kIndexes = 10;
    std::string answer(const std::string& command) override;
    int index() const;
    void setIndex(int index);
    void setFault(SlicerFault fault);

  private:
    mutable std::mutex mutex_;
    int index_ = 0;
    SlicerFault fault_ = SlicerFault::none;
};

class PseudoTerminalDevice {
  public:
    explicit PseudoTerminalDevice(std::unique_ptr<LineDevice> device);
    ~PseudoTerminalDevice();
    PseudoTerminalDevice(const PseudoTerminalDevice&) = delete;
    PseudoTerminalDevice& operator=(const PseudoTerminalDevice&) = delete;

    // Opens the terminal pair (raw, no echo) and starts answering.
    bool open(std::string* error);
    // The path a program opens to reach the device.
    const std::string& devicePath() const { return slavePath_; }
    // A symbolic link at `path` to the device; an existing link there is
    // replaced, any other file refused. Removed again when the device closes.
    bool linkAt(const std::string& path, std::string* error);
    void close();

    // While silent the device takes commands but answers none (cable pulled).
    void setSilent(bool silent) { silent_ = silent; }
    // Text sent on the line without a command.
    void sendUnsolicited(const std::string& text);
    // Every command line received, oldest first.
    std::vector<std::string> commands() const;

  private:
    void serve();
    void writeAll(const std::string& text);

    std::unique_ptr<LineDevice> device_;
    int master_ = -1;
    int slave_ = -1; // held open, so that the line stays up between users
    int wake_[2] = {-1, -1};
    std::string slavePath_;
    std::string link_;
    std::thread thread_;
    std::atomic<bool> silent_{false};
    mutable std::mutex logLock_;
    std::vector<std::string> commands_;
};
