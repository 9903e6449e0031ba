// The driver's data-access key table and location rules (dataAccessKeys.h).
#include "com/dataAccessKeys.h"

#include <array>
#include <charconv>

#include "asciiText.h"

namespace {

#define ACTUAL(record) "REG[ACTUAL].OBJ[1].NDR[" record "]"
#define CONFIGURATION(record) "REG[CONFIGURATION].OBJ[1].NDR[" record "]"

// The key table in its order: the answerable keys, then the three writable
// ones (ENABLED, BOOTPHOST, LINKADDRESS; the last two a second time, answered
// by Get at their first place), then the error reports' long forms of OBJID,
// OBJTYPE and OBJREVISION.
constexpr DataKeyEntry kKeys[] = {
    {DataKey::RoughVac, 0, ACTUAL("ROUGHVAC")},
    {DataKey::HighVac, 0, ACTUAL("HIGHVAC")},
    {DataKey::GasTemp, 0, ACTUAL("GASTEMP")},
    {DataKey::Vapor, 0, ACTUAL("VAPOR")},
    {DataKey::DryingGas, 0, ACTUAL("DRYINGGAS")},
    {DataKey::Nebulizer, 0, ACTUAL("NEBULIZER")},
    {DataKey::TofVacuum, 0, ACTUAL("TOFVACUUM")},
    {DataKey::CapCur, 0, ACTUAL("CAPCUR")},
    {DataKey::ChamberCurrent, 0, ACTUAL("CHAMBERCURRENT")},
    {DataKey::CoronaVol, 0, ACTUAL("CORONAVOL")},
    {DataKey::LcStreamToMs, 0, ACTUAL("LCSTREAMTOMS")},
    {DataKey::Fragmentor, 1, ACTUAL("FRAGMENTOR:1")},
    {DataKey::Fragmentor, 2, ACTUAL("FRAGMENTOR:2")},
    {DataKey::Fragmentor, 3, ACTUAL("FRAGMENTOR:3")},
    {DataKey::Fragmentor, 4, ACTUAL("FRAGMENTOR:4")},
    {DataKey::Skimmer, 1, ACTUAL("SKIMMER:1")},
    {DataKey::Skimmer, 2, ACTUAL("SKIMMER:2")},
    {DataKey::Skimmer, 3, ACTUAL("SKIMMER:3")},
    {DataKey::Skimmer, 4, ACTUAL("SKIMMER:4")},
    {DataKey::OctRfv, 1, ACTUAL("OCTRFV:1")},
    {DataKey::OctRfv, 2, ACTUAL("OCTRFV:2")},
    {DataKey::OctRfv, 3, ACTUAL("OCTRFV:3")},
    {DataKey::OctRfv, 4, ACTUAL("OCTRFV:4")},
    {DataKey::Capillary, 1, ACTUAL("CAPILLARY:1")},
    {DataKey::Capillary, 2, ACTUAL("CAPILLARY:2")},
    {DataKey::Capillary, 3, ACTUAL("CAPILLARY:3")},
    {DataKey::Capillary, 4, ACTUAL("CAPILLARY:4")},
    {DataKey::Corona, 1, ACTUAL("CORONA:1")},
    {DataKey::Corona, 2, ACTUAL("CORONA:2")},
    {DataKey::Corona, 3, ACTUAL("CORONA:3")},
    {DataKey::Corona, 4, ACTUAL("CORONA:4")},
    {DataKey::SlicerPosition, 0, ACTUAL("SLICERPOSITION")},
    {DataKey::RunTime, 0, ACTUAL("RUNTIME")},
    {DataKey::RunState, 0, ACTUAL("RUNSTATE")},
    {DataKey::NotReadyState, 0, ACTUAL("NRDYSTATE")},
    {DataKey::RawDataState, 0, ACTUAL("RAWDATASTATE")},
    {DataKey::NotReadyTextLong, 0, ACTUAL("NRDYTEXTLONG")},
    {DataKey::NotReadyTextShort, 0, ACTUAL("NRDYTEXTSHORT")},
    {DataKey::ErrorState, 0, ACTUAL("ERRORSTATE")},
    {DataKey::ControlState, 0, ACTUAL("CONTROLSTATE")},
    {DataKey::RefMassIonsFound, 0, ACTUAL("REFMASSESIONSFOUND")},
    {DataKey::IonSource, 0, ACTUAL("IONSOURCE")},
    {DataKey::CalibrateSolution, 0, ACTUAL("CALIBRATESOLUTION")},
    {DataKey::FirmwareVersion, 0, CONFIGURATION("FIRMWAREVERSION")},
    {DataKey::ComponentModel, 0, CONFIGURATION("COMPONENTMODEL")},
    {DataKey::ComponentName, 0, CONFIGURATION("COMPONENTNAME")},
    {DataKey::ComponentSerialNumber, 0, CONFIGURATION("COMPONENTSN")},
    {DataKey::ComponentMake, 0, CONFIGURATION("COMPONENTMAKE")},
    {DataKey::ComponentBarcode, 0, CONFIGURATION("COMPONENTBARCODE")},
    {DataKey::ComponentType, 0, CONFIGURATION("COMPONENTTYPE")},
    {DataKey::ComponentDescription, 0, CONFIGURATION("COMPONENTDESC")},
    {DataKey::InstrumentTechnique, 0, CONFIGURATION("INSTRUMENTTECHNIQUE")},
    {DataKey::InstrumentName, 0, CONFIGURATION("INSTRUMENTNAME")},
    {DataKey::BootpHost, 0, CONFIGURATION("BOOTPHOST")},
    {DataKey::HardwareAddress, 0, CONFIGURATION("HARDWAREADDRESS")},
    {DataKey::LinkAddress, 0, CONFIGURATION("LINKADDRESS")},
    {DataKey::SubnetMask, 0, CONFIGURATION("SUBMASK")},
    {DataKey::Gateway, 0, CONFIGURATION("GATEWAY")},
    {DataKey::BootpComment, 0, CONFIGURATION("BOOTPCOMMENT")},
    {DataKey::ObjectId, 0, "OBJID"},
    {DataKey::ComponentOrdinal, 0, CONFIGURATION("COMPONENTORDINAL")},
    {DataKey::PhysicalFlag, 0, CONFIGURATION("PHYSICALFLAG")},
    {DataKey::ObjectType, 0, "OBJTYPE"},
    {DataKey::ObjectRevision, 0, "OBJREVISION"},
    {DataKey::IsSetpointDirty, 0, ACTUAL("ISSETPOINTDIRTY")},
    {DataKey::SpectralDeviceId, 0, "SPECTRALDEVICEID"},
    {DataKey::SpectralProfileId, 0, "SPECTRALPROFILEID"},
    {DataKey::SpectralCentroidId, 0, "SPECTRALCENTRODID"},
    {DataKey::ComponentOptions, 0, CONFIGURATION("COMPONENTOPTIONS")},
    {DataKey::ChannelName, 0, CONFIGURATION("CHANNELNAME")},
    {DataKey::ConfigurationDirty, 0, CONFIGURATION("DIRTY")},
    {DataKey::IonPolarity, 0, ACTUAL("IONPOLARITY")},
    {DataKey::AppiUvLampOn, 0, ACTUAL("APPIUVLAMPON")},
    {DataKey::InstrumentState1, 0, ACTUAL("INSTRUMENTSTATE1")},
    {DataKey::InstrumentState2, 0, ACTUAL("INSTRUMENTSTATE2")},
    {DataKey::InstrumentState3, 0, ACTUAL("INSTRUMENTSTATE3")},
    {DataKey::BaseAdcInterval, 0, ACTUAL("BASEADCINTERVAL")},
    {DataKey::DualGainRatio, 0, ACTUAL("DUALGAINRATIO")},
    {DataKey::MsProcessingMode, 0, ACTUAL("MSPROCESSINGMODE")},
    {DataKey::PreampOffsetHighGain, 0, ACTUAL("PREAMPOFFSETHIGAIN")},
    {DataKey::PreampOffsetLowGain, 0, ACTUAL("PREAMPOFFSETLOWGAIN")},
    {DataKey::TuneMassRangeMin, 0, ACTUAL("TUNEMASSRANGEMIN")},
    {DataKey::TuneMassRangeMax, 0, ACTUAL("TUNEMASSRANGEMAX")},
    {DataKey::NominalMassResolution, 0, ACTUAL("NOMINALMASSRESOLUTION")},
    {DataKey::FastPolaritySwitch, 0, ACTUAL("FASTPOLSWITCH")},
    {DataKey::StopTime, 0, ACTUAL("STOPTIME")},
    // The instrument's name as the configuration holds it (the tune logs' header).
    {DataKey::CoreInstrumentName, 0, "REG[CORE].OBJ[1].NDR[INSTRUMENT_NAME]"},
    // What the start-up's tune file load found damaged and loaded instead
    // (the hosts and the tune panel tell the user): a text, empty when none.
    {DataKey::TuneFileNotice, 0, ACTUAL("TUNEFILENOTICE")},
    // The writable entries: Set matches only these three.
    {DataKey::Enabled, 0, ACTUAL("ENABLED")},
    {DataKey::BootpHost, 0, CONFIGURATION("BOOTPHOST")},
    {DataKey::LinkAddress, 0, CONFIGURATION("LINKADDRESS")},
    // The error reports read the object's identity under the configuration
    // register: the same answers as the bare words.
    {DataKey::ObjectId, 0, CONFIGURATION("OBJID")},
    {DataKey::ObjectType, 0, CONFIGURATION("OBJTYPE")},
    {DataKey::ObjectRevision, 0, CONFIGURATION("OBJREVISION")},
};

#undef ACTUAL
#undef CONFIGURATION

constexpr size_t kKeyCount = std::size(kKeys);
constexpr size_t kFirstWritable = kKeyCount - 6;

constexpr std::string_view kActualCapPrefix = "REG[CAPABILITIES].OBJ[1].NDR[ACTUALCAP].";
constexpr std::string_view kMSOptimCapPrefix = "REG[CAPABILITIES].OBJ[1].NDR[MSOPTIMCAP].";

} // namespace

std::string normalizeDataLocation(std::string_view location) {
    while (!location.empty() && isAsciiSpace(location.front()))
        location.remove_prefix(1);
    while (!location.empty() && isAsciiSpace(location.back()))
        location.remove_suffix(1);
    std::string text = upperAscii(location);
    if (text.starts_with("REG[") || text.size() < 2 || text.find('.', 1) == std::string::npos)
        return text;
    const size_t point = text.find('.');
    return "REG[" + text.substr(0, point) + "].OBJ[1]" + text.substr(point);
}

const DataKeyEntry* findDataKey(std::string_view normalized) {
    for (const DataKeyEntry& entry : kKeys)
        if (normalized == entry.location)
            return &entry;
    return nullptr;
}

const DataKeyEntry* findWritableDataKey(std::string_view normalized) {
    for (size_t i = kFirstWritable; i < kFirstWritable + 3; ++i)
        if (equalsIgnoringAsciiCase(normalized, kKeys[i].location))
            return &kKeys[i];
    return nullptr;
}

const DataKeyEntry* actualCapRowKey(int32_t row) {
    if (row < 1 || row > kActualCapRows)
        return nullptr;
    return &kKeys[static_cast<size_t>(row - 1)];
}

CapabilitySelector parseCapabilityRequest(std::string_view normalized, CapabilityRequest* request) {
    std::string_view selector;
    if (normalized.starts_with(kActualCapPrefix)) {
        request->table = CapabilityTable::ActualCap;
        selector = normalized.substr(kActualCapPrefix.size());
    } else if (normalized.starts_with(kMSOptimCapPrefix)) {
        request->table = CapabilityTable::MSOptimCap;
        selector = normalized.substr(kMSOptimCapPrefix.size());
    } else {
        return CapabilitySelector::NotATable;
    }
    request->row = -1;
    if (selector.find("TABHDR[DEVICENAME]") != std::string_view::npos) {
        request->column = "DEVICENAME";
        return CapabilitySelector::Request;
    }
    if (selector.find("TABHDR") != std::string_view::npos) {
        request->column = "NUMBEROFROWS";
        return CapabilitySelector::Request;
    }
    if (selector.find("TABCELL") == std::string_view::npos)
        return CapabilitySelector::Malformed;
    const size_t open = selector.find('[');
    const size_t close = open == std::string_view::npos ? open : selector.find(']', open + 1);
    if (close == std::string_view::npos)
        return CapabilitySelector::Malformed;
    const std::string_view cell = selector.substr(open + 1, close - open - 1);
    const size_t comma = cell.find(',');
    if (comma == std::string_view::npos)
        return CapabilitySelector::Malformed;
    std::string_view rowText = cell.substr(0, comma);
    while (!rowText.empty() && isAsciiSpace(rowText.front()))
        rowText.remove_prefix(1);
    if (!rowText.empty() && rowText.front() == '+')
        rowText.remove_prefix(1);
    int32_t row = 0;
    const auto [end, error] = std::from_chars(rowText.data(), rowText.data() + rowText.size(), row);
    // The row is a decimal number up to the comma; a column name must follow it.
    if (error != std::errc() || end == rowText.data() || end != rowText.data() + rowText.size())
        return CapabilitySelector::Malformed;
    std::string_view column = cell.substr(comma + 1);
    while (!column.empty() && isAsciiSpace(column.front()))
        column.remove_prefix(1);
    while (!column.empty() && isAsciiSpace(column.back()))
        column.remove_suffix(1);
    if (column.empty())
        return CapabilitySelector::Malformed;
    request->row = row;
    request->column = std::string(column);
    return CapabilitySelector::Request;
}
