// Scripted text sessions with an instrument controller over TCP: the telnet
// login service (shell commands, "su" for the superuser) and the firmware's
// service console. Each session connects, waits for a prompt, sends the next
// line of its list, and so on until the list is exhausted; every byte received
// is appended to the session log and, when asked, copied to a capture buffer.
// Single-threaded and blocking; the process-wide settings below are set once
// before the first session (the update tool and the service program both do).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct ControllerSessionSettings {
    int telnetPort = 23;
    int consolePort = 5123;
    // Appended to by every session, never truncated.
    std::string logPath = "InstallD.txt";
    // The controller account's password; it answers the login and the
    // superuser prompt. Never printed or logged by the engine.
    std::string password = "wq7harn";
    // Seconds a session waits for its next prompt before it ends with -1.
    int promptTimeoutSeconds = 30;
    // Scale of the engine's fixed pauses (1 s after connecting, 1 s after the
    // last line); 0 skips them.
    double waitScale = 1.0;
    // Where the engine's messages and display marks go (stdout when empty).
    std::function<void(std::string_view)> print;
    // Opens every stream to a port of the controller (the sessions, the
    // login probe, the FTP client's connections): a connected socket, or -1
    // (refused). Empty: a TCP connection (a fuzz target hands over one end
    // of a socket pair instead).
    std::function<int(const std::string& address, int port)> connect;
};

void setControllerSessionSettings(ControllerSessionSettings settings);
const ControllerSessionSettings& controllerSessionSettings();

// Writes text to the console of the settings above.
void sessionPrint(std::string_view text);
void sessionPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The account's password line ("password\n") for a superuser list entry.
std::string controllerPasswordLine();

// Runs one session. `lines` ends with a null entry; `displayFlags` holds one
// flag per line (1: mark each line end of that line's output with a tab on
// the console, console sessions only). The capture buffer, when given, holds
// at most capacity - 1 bytes; `capturedLength` (optional) counts them.
// `console`: the firmware console (no login) instead of the telnet service.
// Returns 1 when every line was sent, -1 when the session did not start
// (a console that takes no connection: "Firmware is not running", a telnet
// service that takes none: "the telnet service is not running"),
// the login was refused, the connection closed or a prompt did not come
// within the time-out.
int runControllerSession(const char* address, const char* const* lines, const int* displayFlags,
                         char* capture, int capacity, int* capturedLength, bool console);

// A TCP connection to a port of the dotted IPv4 address (or the stream the
// settings' connect opens); -1 when none came, the reason in *why when it is
// given.
enum class ConnectFailure { none, socket, address, refused };
int connectToController(const std::string& address, int port, ConnectFailure* why = nullptr);

// True when the telnet service at `address` answers a connection with its
// login prompt (or the engaged service's "Sorry") within `seconds`; its
// negotiation is refused as a session refuses it. Nothing is logged.
bool telnetServiceAnswers(const std::string& address, double seconds);

// The index of the first complete occurrence of `text` within the first n
// bytes of `buffer` (zero bytes compared as they are), or -1.
int findText(const char* buffer, const char* text, int n);
int findText(std::string_view buffer, std::string_view text);

// A session of text lines for C++ callers: the result and the capture.
struct SessionLine {
    std::string text; // with its line end
    int display = 0;
};
struct SessionOutcome {
    int result = -1;
    std::string captured;
};
SessionOutcome runSession(const std::string& address, const std::vector<SessionLine>& lines,
                          bool console, int captureCapacity);
