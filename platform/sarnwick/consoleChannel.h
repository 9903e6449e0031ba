// The library's console channel: a session to one address kept open, and the
// rule for a missing prompt. The console writes its output to its newest
// connection; when a line's prompt does not come, the channel reconnects once
// and sends the line again only when it only reads, so that no write reaches
// the instrument twice. Used under the library's mutex.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "consoleSession.h"

class ConsoleChannel {
  public:
    explicit ConsoleChannel(std::unique_ptr<IConsoleSession> session);

    bool open(const std::string& host, int port, const std::string& sourceAddress);
    void close();

    // The answer to the line up to its prompt; nullopt (and the reason in
    // error()) when none came.
    std::optional<std::string> answer(const std::string& line, bool reads);
    // Further output after an answer, through `marker`.
    std::optional<std::string> readThrough(const std::string& marker, double seconds) {
        return session_->readThrough(marker, seconds);
    }
    const std::string& error() const { return error_; }

    double promptSeconds = 3.0;
    double connectSeconds = 5.0;

  private:
    bool reconnect();
    std::unique_ptr<IConsoleSession> session_;
    std::string host_;
    int port_ = 0;
    std::string source_;
    std::string error_;
};
