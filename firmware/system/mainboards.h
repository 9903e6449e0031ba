// The boards on the instrument bus as the system engine sees them: presence
// detection at start, the status poll and the filing of its readbacks, the
// revision table of the 11 devices and its reply, the instrument flavour, the
// override files and "config.txt", and the console's bus link check. All on
// the engine thread except the revision table (whole copies under its own
// lock), the link-check thread and the console calls.
#pragma once

#include <cstdint>
#include <string>

#include "instrumentState.h"

struct atomQStruct;

// Globals set from the mainboard revision and the override files.
extern int g_modelTurboManufacture;   // 1 for turbo pumps of maker model 1 (zone revision 4)
extern double g_xesiPowerLineVoltage; // power-line fraction 0..1, default 0.1
extern int g_mainACBoardRev;          // 1 with the AC mainboard (gauge formula)
extern int g_instrumentFlavor;        // 19 or 40
extern int g_forceInstrumentFlavor;   // console: use the forced value
extern int g_forceInstrumentFlavorValue;

inline constexpr int kFlavorWithBit15 = 40;
inline constexpr int kFlavorWithoutBit15 = 19;
inline constexpr int kMainboardPresenceValue = 0x123; // read back from the scratch register

// Presence, poll and readbacks.
uint32_t* makePollAtom();
void initStatusReadbacks(); // the readbacks' own counters, at engine start
void processStatusReadbacks(instrumentStateType* state, const uint32_t* atom, double now);
void detectDevices(atomQStruct* systemQ);
uint32_t* makeMainboardPresenceDetectAtom();
void checkMBPresenceDetectResponse(const uint32_t* atom);
uint32_t* makeAcqBoardPresenceDetectAtom();
void checkAcqPresenceDetectResponse(const uint32_t* atom);
uint32_t* makeDSPRevisionRequestAtom();
void setDSPRevision(const uint32_t* atom);
uint32_t* makeHWPCARevisionDetectAtom();
void detectMSEPCARevisions(atomQStruct* systemQ);
void setMSERevisions(instrumentStateType* state, const uint32_t* atom);
uint32_t* makeZanborLogicDetectAtom();
void detectMSEZanborRevisions(atomQStruct* systemQ);
void setZanborLogicRevisions(const uint32_t* atom);

// Revision table.
void initDeviceRevisions(instrumentStateType* state);
void setRevision(int id, const char* text);
// The device's text (stable storage, "UNKNOWN" until set), or nullptr for a bad id.
const char* getRevision(int id);
uint32_t* makeSubsystemRevisionAtom();
void showRevisions();
void detectInstrumentFlavor();
int getInstrumentFlavor();

// Override files of the controller folder.
int instrumentOverride(const std::string& path); // 1 when the file can be opened
double readPowerLineVoltage(const std::string& path);
int mainBoardACRev(const std::string& path);

// "config.txt": kernel release, controller generation, PLX driver version and revisions.
int writeConfigToFile();
int getKernelVersion(char* buffer, size_t size); // 0, or -1 when it cannot be read
int keelboardGeneration(const char* kernel, const char* processor);
const char* getPlxDriverVersion();

// Link check: 5000 writes alternating between two scratch addresses.
inline constexpr int kLinkCheckOps = 5000;
void linkCheck(int delayTicks);
void stopLinkCheck();
uint32_t* makeLinkCheckAtom();
void incrementLinkCheckAtom(uint32_t* atom);
// Checks a reply; returns the number of errors (below 2 passes).
int validateLinkCheckAtom(const uint32_t* atom);
void resetLinkCheckExpectation();
