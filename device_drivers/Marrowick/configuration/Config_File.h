// Config_File: the driver's settings file "zida_config.ini" in
// "\Instr\default\" under the framework's base folder, a private profile
// file with the sections ZIRI (most keys), StandbyParameters and
// OffParameters. Every read and write goes straight to the file (nothing is
// cached) and is traced. Integers read with the default -1, so a stored -1
// reads as missing; an empty text reads as missing; a text longer than the
// caller's buffer is cut to the buffer less one. Init refuses a path longer
// than MAX_PATH characters instead of cutting it (a cut path names another
// file). The path is set once, by the data instance's start-up, under a mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

inline constexpr const char* kConfigFolder = "\\Instr\\default\\";
inline constexpr const char* kConfigFileName = "zida_config.ini";
inline constexpr const char* kConfigSection = "ZIRI";
inline constexpr const char* kStandbyParametersSection = "StandbyParameters";
inline constexpr const char* kOffParametersSection = "OffParameters";
inline constexpr size_t kConfigRealChars = 64; // a real number's text, terminator included

class Config_File {
  public:
    // The path is folder, a backslash and the file name (either may be null
    // or empty), made native; true when it is not empty and fits MAX_PATH.
    bool Init(const char* folder, const char* fileName);
    std::string Path() const;

    bool GetValue(const char* key, int32_t* value, const char* section = kConfigSection) const;
    int32_t GetValue(const char* key, int32_t defaultValue,
                     const char* section = kConfigSection) const;
    bool GetValue(const char* key, char* buffer, size_t size,
                  const char* section = kConfigSection) const;
    bool GetValue(const char* key, double* value, const char* section = kConfigSection) const;

    bool SetValue(const char* key, const char* text, const char* section = kConfigSection) const;
    bool SetValue(const char* key, int32_t value, const char* section = kConfigSection) const;

  private:
    mutable std::mutex mutex_;
    std::string path_;
};

// The process's configuration file.
extern Config_File g_ConfigFile;
