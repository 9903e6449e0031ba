// The firmware's settings: folders, ports, device paths, IPC keys, start-up
// pause scaling and the scale of the modules' waits. Each has the instrument's
// documented default and can be set by a command-line option ("--name value"
// or "--name=value") or, failing that, by its environment variable. Read by
// every module; written at start-up and by tests (the two scales also while
// tasks run: they are read as numbers kept apart).
#pragma once

#include <string>

enum class Setting {
    baseFolder,      // --base, VELMOND_BASE: "/home/kb4"
    ipcKeyBase,      // --ipc-key-base, VELMOND_IPC_KEY_BASE: 0x12340000
    pauseScale,      // --pause-scale, VELMOND_PAUSE_SCALE: 1 (0 skips hardware waits)
    waitScale,       // --wait-scale, VELMOND_WAIT_SCALE: 1 (real seconds per second of server time)
    atomPort,        // --atom-port, VELMOND_ATOM_PORT: 6001
    atomReadTimeout, // --atom-read-timeout, VELMOND_ATOM_READ_TIMEOUT: 5 (seconds of server time)
    atomBind,        // --atom-bind, VELMOND_ATOM_BIND: 0.0.0.0 (every local address)
    atomAllow,       // --atom-allow, VELMOND_ATOM_ALLOW: "" (every peer) or "a.b.c.d,..."
    consolePort,     // --console-port, VELMOND_CONSOLE_PORT: 5123
    consoleBind,     // --console-bind, VELMOND_CONSOLE_BIND: 0.0.0.0 (every local address)
    consoleAllow,    // --console-allow, VELMOND_CONSOLE_ALLOW: "" (every peer) or "a.b.c.d,..."
    consoleConnections, // --console-connections, VELMOND_CONSOLE_CONNECTIONS: 8 open at once
    consoleData,        // --console-data, VELMOND_CONSOLE_DATA: BASE/consoleData
    xrmCode,            // --xrm-code, VELMOND_XRM_CODE: "" (the special mode cannot be enabled)
    deProgram,       // --de-program, VELMOND_DE_PROGRAM: BASE/DE/Sabrelle; "none" launches nothing
    ownerAccount,    // --owner-account, VELMOND_OWNER_ACCOUNT: "kb4"
    board,           // --board, VELMOND_BOARD: "none" (no bridge) or "emulated"
    instrument,      // --instrument, VELMOND_INSTRUMENT: "zero", "healthy" or "tunable" instrument
    spectrumSeed,    // --spectrum-seed, VELMOND_SPECTRUM_SEED: 1 (noise of the emulated spectra)
    massCalibration, // --mass-calibration, VELMOND_MASS_CALIBRATION: "120,1450" (t0 ns, k ns)
    resolvingPower,  // --resolving-power, VELMOND_RESOLVING_POWER: 20000
    packedSpectra,   // --packed-spectra, VELMOND_PACKED_SPECTRA: "off"; "on": formats 10 and 11
    tuneResponse,    // --tune-response, VELMOND_TUNE_RESPONSE: BASE/instrument/tuneResponse.txt
    lampDevice,      // --lamp-device, VELMOND_LAMP_DEVICE: by kernel release; "none" for no lamp
    slicerDevice,    // --slicer-device, VELMOND_SLICER_DEVICE: "/dev/ttyACM0"; "none" for none
    instrumentFlavour, // --instrument-flavour, VELMOND_INSTRUMENT_FLAVOUR: "" (the logic
                       // register's, 40), a number, "R4807A" (40) or "R4802A" (23)
    quadDipFrequency,  // --quad-dip-frequency, VELMOND_QUAD_DIP_FREQUENCY: 0.9 (MHz)
};

// Parses the options it knows. Unknown options and bad values fail with a message
// in *error. Returns 1 on success, 0 on failure.
int parseSettings(int argc, char** argv, std::string* error);

// The text of a setting: the option given, else the environment, else the default.
const std::string& settingText(Setting which);

// Overrides a setting (tests, and the option parser).
void setSetting(Setting which, const std::string& value);

// Restores every setting to "not given", so that the environment and defaults apply.
void resetSettings();

// The usage text listing every option with its variable and default.
std::string settingsUsage();

// Typed views.
const std::string& baseFolder();
std::string controllerFolder();                      // BASE/ChutewayZIDA
std::string controllerFile(const std::string& name); // BASE/ChutewayZIDA/name
std::string engineProgramPath();                     // --de-program, else BASE/DE/Sabrelle
std::string specialModeMarker();                     // BASE/xrm
unsigned ipcKeyBase();
double startupPauseScale();
// Real seconds a second of the server's own time lasts: every wait of the OS
// layer (tick delays, time-outs, polls) and the server's clock follow it. 1
// runs in real time; tests set less (0.01: a second passes in 10 ms), so that
// what the modules do between their waits stays the same, only sooner. Both
// scales are read without a lock, also while tasks run.
double moduleWaitScale();
int atomPort(); // 0: a port the kernel chooses
// Seconds of server time a client atom that has begun may go without its
// next bytes before the atom server closes the connection.
double atomReadTimeout();
int consolePort(); // 0: a port the kernel chooses
// Where the servers publish the ports they hold: BASE/atomPort.txt and
// BASE/consolePort.txt, the number and a newline.
std::string atomPortFile();
std::string consolePortFile();
const std::string& consoleBindAddress(); // dotted IPv4 address
// The peers the console accepts: dotted IPv4 addresses separated by commas;
// empty accepts every peer.
const std::string& consoleAllowList();
// Console connections served at once; a peer beyond them is refused with a line.
int consoleConnectionCap();
// The console's own data folder: the files its commands write (saveatom) and
// the data atoms they load back (loadatom), apart from every file the
// firmware and the engine read.
std::string consoleDataFolder();
// The local address the atom server listens on (0.0.0.0: every one), and the
// peers it serves (comma-separated dotted IPv4 addresses; empty: every peer;
// the decision engine's 127.0.0.1 always).
const std::string& atomBindAddress();
const std::string& atomAllowList();
// The access code of the console's "enablexrm"; false when none is set, so
// that the special mode cannot be enabled from the console.
bool specialModeAccessCode(int* code);
int decisionEngineEnabled(); // 0 when --de-program is "none"

// True when an argument asks for the usage text (--help, -h).
bool wantsHelp(int argc, char** argv);
// The controller account that files written by the firmware are given to.
const std::string& ownerAccount();

// The acquisition board: the PCI-bridge backend ("none" or "emulated") and
// what the instrument bus behind it answers ("zero", "healthy" or "tunable").
const std::string& boardBackendName();
const std::string& instrumentPresetName();
// The emulated board's spectra: the noise seed, the mass axis (flight time in
// ns = t0 + k x sqrt(m/z)) and the resolving power (m / FWHM).
unsigned long long spectrumSeed();
void massCalibration(double* t0Ns, double* kNsPerSqrtMz);
double resolvingPower();
// True when the emulated board sends its spectra packed (formats 10 and 11),
// as a real board may for remote clients.
bool packedSpectra();
// The tunable instrument's table of responses to its settings.
std::string tuneResponseFile();
// The instrument flavour the settings give (--instrument-flavour), or -1 when
// none is given and the logic register's counts.
int instrumentFlavourSetting();
// The instrument model a flavour stands for ("R4807A" for 40, "R4802A" for
// 23); empty for a flavour of no known model.
std::string flavourModelName(int flavour);
// Serial devices: the APPI lamp supply's line (empty: chosen by the kernel
// release) and the slicer controller's line; "none" when there is no device.
inline constexpr const char* kNoSerialDevice = "none";
const std::string& lampDevice();
const std::string& slicerDevice();
// The emulated quadrupole's resonance in MHz, where its RF drive reading dips.
double quadDipFrequency();
