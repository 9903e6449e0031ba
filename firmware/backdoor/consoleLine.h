// The service console's text handling, free of sockets and commands: the
// assembly of received bytes into lines, the cleaning of a line, its reading
// into a word and six integer arguments, the commands' own re-reads of a line,
// the 160-word command table, the confinement of file names to the controller
// folder and the peer allow-list. Pure functions; any task may call them.
#pragma once

#include <cstddef>
#include <string>

inline constexpr int kCommandCount = 160;
inline constexpr int kScriptCommand = 16; // "<*": any word starting with "<"
inline constexpr int kTraceDECommand = 65;
inline constexpr int kByeCommand = 81;
// The special mode's word, whose argument is the access code.
inline constexpr const char* kSpecialModeWord = "enablexrm";
// The emulated instrument's own service word, answered beside the table.
inline constexpr const char* kTuneResponseWord = "tuneresponse";
inline constexpr int kTuneResponseCommand = kCommandCount;
inline constexpr int kLineBufferChars = 1000; // 999 characters and the terminator
inline constexpr int kCleanLineChars = 200;
inline constexpr int kReceivedCopyChars = 499;
inline constexpr int kWordChars = 99;
inline constexpr int kSaveAtomNameChars = 199;
inline constexpr int kScriptLineChars = 300;
inline constexpr int kCommandArgs = 6;
inline constexpr int kIfPokeChars = 30;

extern const char* const cmd[kCommandCount];

// Receives a connection's bytes one at a time. A carriage return is dropped,
// "(", ")" and "," become blanks, a line feed ends the line; once 999
// characters are stored the next byte also ends the line and is lost.
class ConsoleLineAssembler {
  public:
    // True when `c` completed a line; line() holds it until the next feed.
    bool feed(char c);
    // Wipes the line held (it may carry an access code) and starts afresh.
    void forget();
    const char* line() const { return buffer_; }
    size_t length() const { return length_; }

  private:
    char buffer_[kLineBufferChars] = {};
    size_t length_ = 0;
    bool complete_ = false;
};

// In place: cuts the line to 200 characters, applies backspaces (character 8
// removes the previous kept character, nothing at the start) and lower-cases it.
void backdoorClean(char* line);

// The word and the six integer arguments ("%s %i %i %i %i %i %i": decimal,
// 0x hexadecimal or 0 octal); arguments not given are 0. `fields` counts the
// word and the arguments read.
struct ConsoleWords {
    char word[kWordChars + 1] = {};
    int args[kCommandArgs] = {};
    int fields = 0;
};
ConsoleWords parseConsoleWords(const char* cleaned);

// The index of the word in `cmd`: kScriptCommand for a word starting with
// "<", kCommandCount when the word is not in the table.
int backdoorCommand(const char* word);

// The commands' own re-reads. Each returns the number of fields read, as the
// C library's scanners count them; missing fields keep their defaults.
// "word hex hex int int int int" (msepoke, dspatom): hexadecimal with or without 0x.
int parseHexFields(const char* cleaned, unsigned* first, unsigned* second);
// "word int int int int int float float int" (dualgain).
struct DualGainFields {
    int override = 0, mode = 0, filterEnable = 0, filterSelect = 0, preampOffset = 0;
    double gainRatio = 0.0, delay = 0.0;
    int threshold = 0;
};
int parseDualGainFields(const char* cleaned, DualGainFields* out);
// "word float" (setdds), "word int float float" (fakehvac).
int parseWordAndFloat(const char* cleaned, float* value);
int parseIntAndTwoFloats(const char* cleaned, int* n, float* first, float* second);
// "word selector c c c ..." (ifpoke), from the received copy: the selector at
// most 99 characters, then up to 30 single non-blank characters.
struct IfPokeFields {
    char selector[kWordChars + 1] = {};
    char chars[kIfPokeChars] = {};
    int count = 0;
};
int parseIfPokeFields(const char* received, IfPokeFields* out);
// The blank-separated word after the command word (at most `maxChars`).
int parseNameAfterWord(const char* received, char* name, size_t maxChars);
// "word int name" (loadatom, ifburn).
int parseIntAndName(const char* received, int* n, char* name, size_t maxChars);
// The script name: the first word after the first "<" (lines considered to
// 300 characters); empty when nothing follows the "<".
std::string scriptNameOf(const char* cleaned);

// A file name given on the console, resolved inside `folder`: refused (false,
// with the reason in *why) when empty, absolute, or holding a ".." component.
bool consolePathInside(const std::string& folder, const std::string& name, std::string* path,
                       std::string* why);

// A command line as traces and echoes show it: the special mode's word
// (enablexrm) with "****" in place of what follows it, so that its access
// code is never shown or kept; any other line as it is.
std::string consoleLineShown(const char* line);

// The allow-list: a comma-separated list of dotted IPv4 addresses; empty
// allows every peer.
bool consoleAllowListValid(const std::string& list);
bool consolePeerAllowed(const std::string& list, const char* peer);
