// What the update tool finds out before it changes anything: whether the
// controller answers, its generation, where the installed firmware lies, its
// version and model, the update list of that model; and after the update,
// whether the new firmware runs and which version it reports. Every check is
// a controller session (controllerSession.h) with a fixed list of lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum FirmwareLocation { kNoLocation = 0, kQtofLocation = 1, kTofLocation = 2 };

// The values of one run that the checks set.
struct UpdateFacts {
    bool isKeelboard7 = false;
    std::string kernelVersion;
    int firmwareLocation = kNoLocation;
    int modelCode = 0;
    std::string modelName;
    std::string currentVersion;
    std::string listVersion;
    bool ceOption = false;
    bool simulator = false; // the second argument "2": the "_S" list directories
};

// The controller account's home on this controller (the setting
// CONTROLLER_BASE); a path below it written as below /home/kb4.
void setControllerBase(const std::string& base);
std::string controllerPath(std::string_view belowHome); // "ChutewayZIDA/Velmond"
// A list destination "/home/kb4/..." on this controller.
std::string controllerPathOf(const std::string& homePath);
// The firmware program of a location.
std::string firmwareProgramPath(int location);

int checkAddressFormat(const std::string& address);
int pingController(const std::string& address);
int getKeelboardVersion(const std::string& address, UpdateFacts* facts);
int findFirmwareLocation(const std::string& address);
int readZidaFirmwareVersion(const std::string& address, UpdateFacts* facts);
int readTofFirmwareVersion(const std::string& address, UpdateFacts* facts);
int readRunningVersion(const std::string& address, UpdateFacts* facts);
int checkUpdatedFirmware(const std::string& address);
int checkAdapterLogic(const std::string& address, int minimum);

// The row of the model tables for a major version: false when invalid.
bool modelForMajor(int location, int major, bool ceOption, int* code, const char** name);
// The list directory of the update list table, with its side step.
enum class SideStep { none, lineVoltage, adapterThenSerial, serial };
bool listDirectoryFor(const UpdateFacts& facts, std::string* directory, SideStep* step);

// The list path after its checks and side steps; false (message printed) on failure.
// `written` receives the local files that the side steps wrote (relative to the list folder).
bool chooseUpdateList(const std::string& address, const std::string& listFolder, UpdateFacts* facts,
                      std::string* listPath, std::string* listDirectory,
                      std::vector<std::string>* written);
