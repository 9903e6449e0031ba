// The link's settings, read from the environment at every openInstrument, and
// a scope that sets them for tests that load the library into their own
// process. Everything here is inline: the library exports only its seven C
// names, so the settings travel through the environment.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <arpa/inet.h>

inline constexpr const char* kLinkwellPortVariable = "LINKWELL_PORT";
inline constexpr const char* kLinkwellSourceAddressVariable = "LINKWELL_SOURCE_ADDRESS";
inline constexpr const char* kLinkwellReceiveTimeoutVariable = "LINKWELL_RECEIVE_TIMEOUT_MS";
inline constexpr const char* kLinkwellClosePauseVariable = "LINKWELL_CLOSE_PAUSE_MS";

inline constexpr int kLinkwellDefaultPort = 6001;
inline constexpr uint32_t kLinkwellDefaultReceiveTimeoutMs = 30'000;
inline constexpr uint32_t kLinkwellDefaultClosePauseMs = 1000;

struct LinkwellSettings {
    int port = kLinkwellDefaultPort;
    // Dotted IPv4 address the link binds to before it connects; empty: the
    // system chooses. The firmware treats a peer at 127.0.0.1 as a local,
    // host-order client, so tests on one machine use 127.0.0.2.
    std::string sourceAddress;
    // Longest single receive before the socket monitor closes the link.
    uint32_t receiveTimeoutMs = kLinkwellDefaultReceiveTimeoutMs;
    // The pause of a close the caller asks for while the link is open (the
    // firmware's side of the connection winds down); 0 to 60 s.
    uint32_t closePauseMs = kLinkwellDefaultClosePauseMs;
};

namespace linkwell_detail {

// A decimal number within [low, high]; nothing for any other text.
inline std::optional<long long> decimalIn(const char* text, long long low, long long high) {
    if (!text || !*text)
        return std::nullopt;
    char* end = nullptr;
    const long long n = std::strtoll(text, &end, 10);
    if (*end != '\0' || n < low || n > high)
        return std::nullopt;
    return n;
}

inline bool dottedIpv4(const char* text) {
    in_addr address{};
    return text && inet_pton(AF_INET, text, &address) == 1;
}

} // namespace linkwell_detail

// The settings in force: each variable when it holds a usable value, else its default.
inline LinkwellSettings linkwellSettingsFromEnvironment() {
    using namespace linkwell_detail;
    LinkwellSettings s;
    if (auto port = decimalIn(std::getenv(kLinkwellPortVariable), 1, 65535))
        s.port = static_cast<int>(*port);
    if (const char* source = std::getenv(kLinkwellSourceAddressVariable); dottedIpv4(source))
        s.sourceAddress = source;
    if (auto ms = decimalIn(std::getenv(kLinkwellReceiveTimeoutVariable), 1, 0x7FFFFFFF))
        s.receiveTimeoutMs = static_cast<uint32_t>(*ms);
    if (auto ms = decimalIn(std::getenv(kLinkwellClosePauseVariable), 0, 60'000))
        s.closePauseMs = static_cast<uint32_t>(*ms);
    return s;
}

// Sets the four variables for its lifetime and restores what was there
// before. The environment is the process's: set it before the open, on the
// thread that opens.
class ScopedLinkwellSettings {
  public:
    explicit ScopedLinkwellSettings(const LinkwellSettings& settings) {
        set(kLinkwellPortVariable, std::to_string(settings.port), 0);
        set(kLinkwellSourceAddressVariable, settings.sourceAddress, 1);
        set(kLinkwellReceiveTimeoutVariable, std::to_string(settings.receiveTimeoutMs), 2);
        set(kLinkwellClosePauseVariable, std::to_string(settings.closePauseMs), 3);
    }
    ~ScopedLinkwellSettings() {
        for (const Saved& s : saved_) {
            if (s.value)
                setenv(s.name, s.value->c_str(), 1);
            else
                unsetenv(s.name);
        }
    }
    ScopedLinkwellSettings(const ScopedLinkwellSettings&) = delete;
    ScopedLinkwellSettings& operator=(const ScopedLinkwellSettings&) = delete;

  private:
    struct Saved {
        const char* name = nullptr;
        std::optional<std::string> value;
    };
    void set(const char* name, const std::string& value, int slot) {
        saved_[slot].name = name;
        if (const char* old = std::getenv(name))
            saved_[slot].value = old;
        setenv(name, value.c_str(), 1);
    }
    Saved saved_[4];
};
