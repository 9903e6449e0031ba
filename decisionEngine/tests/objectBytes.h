// Byte forms of the object server's wire for test clients: big-endian ints,
// strings with a 2-byte length, little-endian doubles, and the objects a
// client sends.
#pragma once

#include <cstdint>
#include <string>

inline std::string wireInt(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

inline std::string wireString(const std::string& text) {
    const auto n = static_cast<uint16_t>(text.size());
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n)} + text;
}

inline std::string wireDouble(double value) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    __builtin_memcpy(&bits, &value, sizeof bits);
    std::string out;
    for (int shift = 0; shift < 64; shift += 8)
        out += static_cast<char>(bits >> shift);
    return out;
}

inline std::string welcomeObject() {
    return wireInt(10);
}

inline std::string requestFor(int32_t request, const std::string& arg1 = "") {
    return wireInt(3000) + wireInt(request) + wireString(arg1) + wireString("") + wireString("") +
           wireString("");
}

inline std::string confirmationWith(int32_t code, const std::string& message = "") {
    return wireInt(4000) + wireInt(code) + wireString(message);
}

// The server's answer to request 1001.
inline std::string fixedDate() {
    return wireInt(1001) + wireString("Dec") + wireString("Sat") + wireInt(2000) + wireInt(30) +
           wireInt(6) + wireInt(10) + wireInt(20);
}

inline std::string fixedTestObject() {
    return wireInt(1002) + wireString("Greetings!") + wireInt(12345678) + wireDouble(3.14159265358);
}

inline std::string fixedArray() {
    std::string out = wireInt(2001) + wireString("This is an example title") + wireInt(200);
    for (int i = 0; i < 200; ++i)
        out += wireDouble(i) + wireDouble(static_cast<double>(i) * i);
    return out;
}
