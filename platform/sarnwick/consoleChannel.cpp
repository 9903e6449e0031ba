// The console channel (see consoleChannel.h).
#include "consoleChannel.h"

ConsoleChannel::ConsoleChannel(std::unique_ptr<IConsoleSession> session)
    : session_(session ? std::move(session) : std::make_unique<ConsoleSession>()) {}

bool ConsoleChannel::open(const std::string& host, int port, const std::string& sourceAddress) {
    host_ = host;
    port_ = port;
    source_ = sourceAddress;
    return reconnect();
}

void ConsoleChannel::close() {
    session_->close();
    host_.clear();
}

bool ConsoleChannel::reconnect() {
    return !host_.empty() && session_->connect(host_, port_, source_, connectSeconds);
}

std::optional<std::string> ConsoleChannel::answer(const std::string& line, bool reads) {
    error_.clear();
    if (host_.empty()) {
        error_ = "the console is not open";
        return std::nullopt;
    }
    if (!session_->connected() && !reconnect()) {
        error_ = "no console at " + host_;
        return std::nullopt;
    }
    // What the console traced before this line is not its answer.
    session_->drain(0);
    if (session_->sendLine(line))
        if (auto text = session_->readToPrompt(promptSeconds))
            return text;
    if (!reconnect()) {
        error_ = "\"" + line + "\": no prompt came and the console did not answer again";
        return std::nullopt;
    }
    if (!reads) {
        error_ = "\"" + line + "\": no prompt came; reconnected, the line was not sent again";
        return std::nullopt;
    }
    if (session_->sendLine(line))
        if (auto text = session_->readToPrompt(promptSeconds))
            return text;
    error_ = "\"" + line + "\": no prompt came after a reconnect";
    return std::nullopt;
}
