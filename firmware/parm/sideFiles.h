// The parameter engine's site files beside "parms.txt": the rough-vacuum gauge
// table, the dynamic parameters (DDS frequency, quadrupole optimisation flag,
// serial number), the ion-jitter word, the message log and the special-mode
// marker; and the lens-correction table the mainboards supply at run time.
// The readers run on the start-up or console thread; the lens-correction
// table is written and read under the parameter lock.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

#include "conversions.h"

// Rough-vacuum table: "controlElement,rampedElement,numTableSteps,
// activeWithIsolationWidth", then one "volts,torr" line per step.
extern rampType_t* g_rampStructure; // as read by rampingReadFile; owned, bFree
int rampingReadFile(const char* path);
// Start-up's hand-over: g_rampStructure becomes the conversion table
// g_roughVac and is freed. Returns 0 when no table was read.
int keepRoughVacTable();

// Dynamic parameters: "DDS MHz,flag,serial number".
inline constexpr int kSerialNumberChars = 40; // 39 characters and a terminator
inline constexpr float kDefaultDdsMHz = 0.9f;
inline constexpr const char* kNoSerialNumber = "NO_SERIAL_NUMBER";
extern float g_dynamicParms[3]; // [0] DDS in MHz, [1] quadrupole optimisation flag
extern char g_serialNumber[kSerialNumberChars];
int dynamicParmsReadFile(const char* path);
// Writes the three values as one line, so that the next start-up (and the
// console's re-read) takes them: into a new file beside `path`, then renamed
// over it. 1, or -1 (the old file kept) when it could not be written.
int dynamicParmsWriteFile(const char* path);

// Ion jitter: bits 0-7 the jitter value, bit 8 the enable.
using gpIonJitteringType_t = uint32_t;
inline constexpr uint32_t kJitterValueMask = 0xFF;
inline constexpr uint32_t kJitterEnableBit = 0x100;
extern gpIonJitteringType_t g_ionJittering;
std::string ionJitteringFile(); // BASE/ChutewayZIDA/ionJitter.txt
int ionJitteringReadFile(const char* path);
int ionJitteringWriteFile(const char* path);

// Appends a message to a log file and forces it to disk.
int writeMessageFiles(const char* path, const char* message);

// Special mode (desolvation assembly disabled), marked by BASE/xrm.
extern int g_disableDesolvationAssembly;
int disableDesolvationAssembly();

// Gives an open file to the controller account (the owner-account setting).
// Returns 1 when given, 0 when the account does not exist (the file keeps its
// owner), -1 when the change of owner failed.
int giveToControllerAccount(int fd, uid_t* uid, gid_t* gid);

// Lens correction per mainboard (0, 1) and lens (0-15).
inline constexpr int kLensMainBoards = 2;
inline constexpr int kLensesPerBoard = 16;
inline constexpr uint32_t kMainBoard1LensAddress = 0x410;
inline constexpr uint32_t kMainBoard2LensAddress = 0x610;
struct lensCorrectionType {
    double gain;
    double offset;
    uint32_t MSEAddress; // bus address of the lens's DAC
    int valid;
};
extern lensCorrectionType g_lensCorrectionData[kLensMainBoards][kLensesPerBoard];
extern int g_lensCorrectionEnabled;
extern int g_lensCorrectionForced;
void initLensCorrectionData();
void updateLensCorrectionData(int mainBoardID, int lensID, double offset, double gain);
int findLensCorrectionData(uint32_t targetAddress, double* offset, double* gain);
