// The engine's parameter file BASE/DE/DEparms.txt (seven values read by
// position, written with defaults when missing), the marker file
// BASE/DE/Zelvar_feature_enabled.txt (its presence runs targeted MS/MS as
// high-low collision energy) and the probe of the firmware's major version
// in its program file. Both files are looked at each time a full setup is
// applied. Worker thread only.
#pragma once

#include <cstddef>
#include <string>

inline constexpr const char* kParmFileName = "DEparms.txt";
inline constexpr const char* kHighLowMarkerName = "Zelvar_feature_enabled.txt";
inline constexpr const char* kFirmwareVersionBanner = "***QVelmond v";
// Firmware releases above this major version get MinMS2Transients 63.
inline constexpr int kLastMajorOfManyTransients = 13;

// Sets or clears g_highLowCollision by the marker file's presence; traced.
void testHighLowMarker();

// Reads DEparms.txt into the settings, or writes it with defaults when it
// cannot be opened (the settings then stay until the next setup reads it).
void readOrCreateParmFile();

// The values of a parameter file's text, in file order, into the settings.
// A value that cannot be read leaves its setting and reading goes on after
// it; a PowerRampSlope that is not finite and above 0 keeps 0.72.
void readParmText(const char* text, size_t length);

// The default file's text for a firmware major version (-1: unknown).
std::string defaultParmText(int firmwareMajor);

// The major version behind the first "***QVelmond v" that is followed by
// "%d.%d" in the file at `path` (the firmware's program file), or -1.
int probeFirmwareMajorVersion(const std::string& path);
// The same search in a text of `length` bytes.
int firmwareMajorVersionIn(const char* text, size_t length);
