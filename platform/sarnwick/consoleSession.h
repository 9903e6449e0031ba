// A session on the firmware's service console, kept open by the diagnostics
// link library: one line out, its answer is what the console writes up to
// the next prompt "->". IConsoleSession is what the library's calls use, so
// that the controller session library of the firmware update tool can stand
// in for ConsoleSession once both exist. Used from one thread at a time (the
// library serialises its calls).
#pragma once

#include <optional>
#include <string>

inline constexpr const char* kConsolePrompt = "->";

class IConsoleSession {
  public:
    virtual ~IConsoleSession() = default;
    // Connects (closing a session still open) and reads up to the first prompt.
    virtual bool connect(const std::string& host, int port, const std::string& sourceAddress,
                         double seconds) = 0;
    virtual void close() = 0;
    virtual bool connected() const = 0;
    // Sends the line; false when it could not be written.
    virtual bool sendLine(const std::string& line) = 0;
    // What the console wrote up to the next prompt, a "->" that opens a line
    // (the prompt taken, not returned); nullopt when none came within
    // `seconds` or the peer closed.
    virtual std::optional<std::string> readToPrompt(double seconds) = 0;
    // What the console wrote up to and including `marker`, searched from what
    // is unread; nullopt when it did not come within `seconds`. What was read
    // meanwhile stays read.
    virtual std::optional<std::string> readThrough(const std::string& marker, double seconds) = 0;
    // What has arrived and is not yet read, and what arrives within `seconds`.
    virtual std::string drain(double seconds) = 0;
};

// The console over TCP, from a chosen local address.
class ConsoleSession : public IConsoleSession {
  public:
    ConsoleSession() = default;
    ~ConsoleSession() override;
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    bool connect(const std::string& host, int port, const std::string& sourceAddress,
                 double seconds) override;
    void close() override;
    bool connected() const override { return fd_ >= 0; }
    bool sendLine(const std::string& line) override;
    std::optional<std::string> readToPrompt(double seconds) override;
    std::optional<std::string> readThrough(const std::string& marker, double seconds) override;
    std::string drain(double seconds) override;

    // Bytes kept unread at most; older ones are dropped (a console that
    // streams its live trace at a session nobody reads from).
    static constexpr size_t kMaxUnreadBytes = 4 * 1024 * 1024;

  protected:
    // Takes over a connected stream socket as the session's, closing the
    // one it had (a session that is not opened over TCP: a fuzz target's
    // socket pair).
    void adopt(int fd);

  private:
    // One read of what is there, waiting up to `seconds`: bytes appended,
    // 0 when the peer closed (the session is closed), -1 on time-out.
    int readSome(double seconds);
    int fd_ = -1;
    std::string unread_;
};
