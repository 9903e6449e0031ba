// A terminal on the firmware's service console: connects over loopback
// (optionally from another loopback address), sends lines, and reads what
// the console writes into a transcript that tests search.
#pragma once

#include <string>

class ConsoleClient {
  public:
    ~ConsoleClient();
    // From `fromAddress` (e.g. "127.0.0.2") when given.
    bool connectTo(int port, const char* fromAddress = nullptr);
    void close();
    bool sendRaw(const std::string& bytes);
    bool sendLine(const std::string& line) { return sendRaw(line + "\n"); }
    // Reads until `text` appears after the cursor, then moves the cursor past
    // it; false when it did not come within `seconds`.
    bool expect(const std::string& text, double seconds = 5.0);
    // What came from the cursor to the end of `text` (moving the cursor past
    // it); empty when `text` did not come within `seconds`.
    std::string readThrough(const std::string& text, double seconds = 5.0);
    // True when the console ended the connection within `seconds`.
    bool closedByPeer(double seconds = 5.0);
    // Reads whatever arrives for `seconds`.
    void drain(double seconds);
    const std::string& transcript() const { return transcript_; }
    std::string unread() const { return transcript_.substr(cursor_); }

  private:
    // One read with a time-out: bytes appended, 0 at end of stream, -1 on time-out.
    int readSome(double seconds);
    int fd_ = -1;
    std::string transcript_;
    size_t cursor_ = 0;
};
