// The safe parameter states that shutdown sets and the first parameter atom
// are made of, and the special mode's marker file. A safe state changes only
// the block words it names; "segments 0-3" of a field leave entries 4-7,
// which carry other settings, as they are.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "ionSource.h"
#include "parameterBlock.h"
#include "parmTable.h"
#include "registers.h"
#include "settings.h"
#include "sideFiles.h"
#include "slicer.h"
#include "trace.h"

namespace {

constexpr float kSafeNebulizerPressure = 15.0f;
constexpr float kSafeGasTemperature = 225.0f;
constexpr float kSafeDryingGas = 15.0f;
constexpr float kStandbyNebulizerPressure = 20.0f;
constexpr float kGcApciCapillary = 1100.0f;

void zero(uint32_t* block, std::initializer_list<int> words) {
    for (int word : words)
        setBlockFloat(block, word, 0.0f);
}

void gasesToSafeLevels(uint32_t* block) {
    setBlockFloat(block, e_nebPres, kSafeNebulizerPressure);
    setBlockFloat(block, e_gasTemp, kSafeGasTemperature);
    setBlockFloat(block, e_dryingGas, kSafeDryingGas);
}

} // namespace

void fastSwitchClear(uint32_t* firstOfFour) {
    for (int s = 0; s < 4; ++s)
        firstOfFour[s] = floatToWord(0.0f);
}

void instrumentDisable(uint32_t* block) {
    zero(block, {e_vP1,
                 e_vLiner,
                 e_vPulse1,
                 e_v2DC,
                 e_vM1,
                 e_vM2,
                 e_vMcpBack,
                 e_vScint,
                 e_parm_vPulse2,
                 e_analyzer,
                 e_zone2,
                 e_zone3,
                 e_rfDrive,
                 e_qdTpDrv,
                 e_valve_3,
                 e_zone5,
                 e_vaporizer,
                 e_cds_valve,
                 e_msstream_valve,
                 e_parm_appiLamp,
                 e_parm_appiVoltage});
    gasesToSafeLevels(block);
    for (int field :
         {e_lens1,        e_lens2,      e_ion_polarity, e_esCap,      e_coronaCur, e_vPMT,
          e_fragment,     e_skim1,      e_skim2,        e_octDC1,     e_octDC2,    e_octDC3,
          e_ionFocus,     e_qDC1,       e_qDC2,         e_slitLeft,   e_slitRight, e_slicer,
          e_quaddc,       e_octpeak,    e_esChamber,    e_esExtra1,   e_esExtra2,  e_apciChamber,
          e_coronaCurNeg, e_apciExtra1, e_apciExtra2,   e_apciExtra3, e_apciCap})
        fastSwitchClear(block + field);
    // The collision-cell exits of an experiment set (entries 4-7), not entries 0-3.
    fastSwitchClear(block + e_esl2en + 4);
}

void instrumentDisableSourceOnly(uint32_t* block) {
    zero(block, {e_vaporizer, e_cds_valve, e_msstream_valve, e_parm_appiLamp, e_parm_appiVoltage});
    gasesToSafeLevels(block);
    fastSwitchClear(block + e_esCap);
    fastSwitchClear(block + e_coronaCur);
}

void instrumentStandby(uint32_t* block) {
    if (sourceType() == kGcApciSource) {
        setBlockFloat(block, e_esCap, kGcApciCapillary);
        setBlockFloat(block, e_nebPres, 0.0f);
    } else {
        setBlockFloat(block, e_nebPres, kStandbyNebulizerPressure);
    }
    setBlockFloat(block, e_vaporizer, 0.0f);
    setBlockFloat(block, e_gasTemp, kSafeGasTemperature);
    setBlockFloat(block, e_dryingGas, kSafeDryingGas);
    markInstrumentRunTime();
}

void setXRMFile() {
    const std::string marker = specialModeMarker();
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        debugTrace(1, "setXRMFile: Can not create %s \r\n", marker.c_str());
        return;
    }
    lockParms();
    setXRMParms();
    unlockParms();
    uid_t uid = 0;
    gid_t gid = 0;
    if (giveToControllerAccount(fd, &uid, &gid) < 0)
        debugTrace(1, "setXRMFile: %s not given to %s\r\n", marker.c_str(), ownerAccount().c_str());
    close(fd);
}

void disableXRM() {
    const std::string marker = specialModeMarker();
    if (unlink(marker.c_str()) != 0)
        debugTrace(1, "disableXRM():  %s not removed: %s\r\n", marker.c_str(),
                   std::strerror(errno));
    // The removal is on disk once its folder is: a power cut must not bring the
    // special mode back. (Syncing every file system of the machine waited on
    // everyone else's writes.)
    const int folder = open(baseFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}
