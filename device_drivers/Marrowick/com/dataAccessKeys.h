// The data-access locations the driver object answers (IBrolDataAccess):
// the normalisation of a location text, the key table in its fixed order
// (the first equal key wins), the rows of the actuals capability table that
// the first 42 keys describe, and the three keys that Set can write. Pure
// functions over string views.
//
// Location format: REG[register].OBJ[1].NDR[record], registers ACTUAL,
// CONFIGURATION, CORE and CAPABILITIES; a short form register.NDR[record]; a
// capability record may be followed by .TABHDR[header] or
// .TABCELL[row,column].
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a key answers; the per-segment keys carry their segment (1 to 4) in
// the entry.
enum class DataKey : int32_t {
    RoughVac,
    HighVac,
    GasTemp,
    Vapor,
    DryingGas,
    Nebulizer,
    TofVacuum,
    CapCur,
    ChamberCurrent,
    CoronaVol,
    LcStreamToMs,
    Fragmentor,
    Skimmer,
    OctRfv,
    Capillary,
    Corona,
    SlicerPosition,
    RunTime,
    RunState,
    NotReadyState,
    RawDataState,
    NotReadyTextLong,
    NotReadyTextShort,
    ErrorState,
    ControlState,
    RefMassIonsFound,
    IonSource,
    CalibrateSolution,
    FirmwareVersion,
    ComponentModel,
    ComponentName,
    ComponentSerialNumber,
    ComponentMake,
    ComponentBarcode,
    ComponentType,
    ComponentDescription,
    InstrumentTechnique,
    InstrumentName,
    BootpHost,
    HardwareAddress,
    LinkAddress,
    SubnetMask,
    Gateway,
    BootpComment,
    ObjectId,
    ComponentOrdinal,
    PhysicalFlag,
    ObjectType,
    ObjectRevision,
    IsSetpointDirty,
    SpectralDeviceId,
    SpectralProfileId,
    SpectralCentroidId,
    ComponentOptions,
    ChannelName,
    ConfigurationDirty,
    IonPolarity,
    AppiUvLampOn,
    InstrumentState1,
    InstrumentState2,
    InstrumentState3,
    BaseAdcInterval,
    DualGainRatio,
    MsProcessingMode,
    PreampOffsetHighGain,
    PreampOffsetLowGain,
    TuneMassRangeMin,
    TuneMassRangeMax,
    NominalMassResolution,
    FastPolaritySwitch,
    StopTime,
    CoreInstrumentName,
    TuneFileNotice,
    Enabled,
};

struct DataKeyEntry {
    DataKey key;
    int32_t segment; // 1 to 4 for the per-segment keys, else 0
    const char* location;
};

// Trimmed, upper-cased and, in the short form, completed to the full form
// ("actual.ndr[runstate]" becomes "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]"). A
// text without a point after its first character is only trimmed and
// upper-cased.
std::string normalizeDataLocation(std::string_view location);

// The first entry equal to the normalised location; null when none is.
const DataKeyEntry* findDataKey(std::string_view normalized);
// The writable entries: ENABLED, BOOTPHOST or LINKADDRESS, compared
// without regard to case; null for any other location.
const DataKeyEntry* findWritableDataKey(std::string_view normalized);

// The actuals capability table's 42 rows describe the first 42 keys.
inline constexpr int32_t kActualCapRows = 42;
// The entry of row 1 to 42; null outside.
const DataKeyEntry* actualCapRowKey(int32_t row);

// A capability-table request as the location names it.
enum class CapabilityTable { ActualCap, MSOptimCap };
struct CapabilityRequest {
    CapabilityTable table;
    int32_t row;        // -1 for a header
    std::string column; // the header or column name
};
enum class CapabilitySelector { NotATable, Request, Malformed };
// Reads "REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP]." or "...[MSOPTIMCAP]."
// followed by TABHDR[DEVICENAME] (header DEVICENAME), any other TABHDR
// (header NUMBEROFROWS) or TABCELL[row,column] (a decimal row, a comma and
// a non-empty column name). NotATable for another prefix, Malformed for a
// selector that is neither.
CapabilitySelector parseCapabilityRequest(std::string_view normalized, CapabilityRequest* request);
