// CParameterKeelboardTable: the bridge between the method object's parameter
// indexes and the words of the firmware's control parameter block. Built by
// the data instance's start-up from the method object's interfaces (and the
// Standby/Off sections of zida_config.ini), before the worker starts, and
// built anew when the firmware reports a model whose block words the table
// was not built for (ParameterTableSlot); read by every thread without a
// lock, since nothing in a table changes after its construction. It also
// resolves the process-wide well-known parameter indexes and
// globalMaxExperiments, which only its construction writes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "bstr.h"
#include "parameterBlock.h"

// A readback (NonscanActuals) entry's keys: block word or actual index plus this.
inline constexpr int32_t kReadbackKeyOffset = 0xF0000;

enum ParameterEntryKind : int32_t {
    ScanTimeParameters = 0, // a setpoint written into the block
    NonscanActuals = 1,     // a readback
    ControlParameters = 2,  // a readback the driver handles as a control value
};

// Control codes of the ControlParameters rows.
inline constexpr int32_t kControlStatus = 2;
inline constexpr int32_t kControlExtraValve3 = 4;
inline constexpr int32_t kControlSprayChamType = 5;

// The texts that describe one block word (filled by the definition loaders).
struct SetpointDefinition {
    Bstr label{""};
    Bstr units{""};
    Bstr description{""};
    Bstr valueFormat{""};
    Bstr format{""};
    int32_t displayKind = 0; // 0, 1 or 2
    int32_t parameterIndex = -1;
    int32_t experiment = -1;
};
using SetpointDefinitions = std::array<SetpointDefinition, kBlockWords>;

struct ParameterMapEntry {
    int32_t kind = ScanTimeParameters;
    int32_t parameterIndex = 0; // setpoint index, actual index or control code
    int32_t experiment = 0;     // kind 0: the scan segment this copy serves
    int32_t wordCount = 0;      // kind 0: words the block reserves (1 or 4)
    int32_t blockWord = 0;      // 0 to 384
    int32_t typeCode = 0;
    int32_t tuneDependent = 0; // kind 0: -1 when tune dependent
};

// Values that replace source and gas settings while the instrument is in
// Standby or Off.
struct ParameterOverrideEntry {
    int32_t parameterIndex = 0;
    double value = 0.0;
    int32_t typeCode = kMSTypeDouble;
};
struct ParameterOverrideTable {
    std::vector<ParameterOverrideEntry> entries;
    int32_t count() const { return static_cast<int32_t>(entries.size()); }
};

// The scan-time row of the block word table that holds block word `word`:
// its first word and the words it reserves (1 or 4); words 0 when no
// scan-time row holds the word.
struct BlockRowSpan {
    int32_t first = 0;
    int32_t words = 0;
};
BlockRowSpan scanRowHolding(int32_t word);

// The method's maximum number of experiments (IQvlMSSetpoints slot 10); 0
// until the table is built.
extern std::atomic<int32_t> globalMaxExperiments;

// The method indexes of the parameter names the driver refers to by name,
// one process-wide variable per name and list; 0 until the table is built
// and for a name the method object does not know. Asking for a name that is
// in no list answers 0 too.
namespace WellKnownParameterIndexes {
int32_t setpoint(std::string_view name);
int32_t actual(std::string_view name);
int32_t calibration(std::string_view name);
int32_t dataDependent(std::string_view name);
// Every variable back to 0 (the data instance's teardown, tests).
void reset();
} // namespace WellKnownParameterIndexes

class CParameterKeelboardTable {
  public:
    // Builds the table from the method object's general interface (the other
    // four are obtained from it and released before the constructor returns).
    // Failures inside leave parts of the table empty; only a failed
    // allocation throws (std::bad_alloc).
    explicit CParameterKeelboardTable(IQvlMSGeneral* general);
    virtual ~CParameterKeelboardTable();
    CParameterKeelboardTable(const CParameterKeelboardTable&) = delete;
    CParameterKeelboardTable& operator=(const CParameterKeelboardTable&) = delete;

    // kind 1 looks the readback keys up, any other kind the setpoint and
    // control keys. E_INVALIDARG (out untouched) for a key never entered.
    HRESULT FromParameterIndexToKeelboardIndex(int32_t index, int32_t kind,
                                               int32_t* blockWord) const;
    const ParameterMapEntry* FindByParameterIndex(int32_t index, int32_t kind) const;
    HRESULT FromKeelboardIndexToParameterIndex(int32_t blockWord, int32_t kind,
                                               int32_t* index) const;
    const ParameterMapEntry* FindByKeelboardIndex(int32_t blockWord, int32_t kind) const;
    // A copy of spray-chamber name i; the null string outside the list.
    Bstr GetSprayChamberName(int32_t i) const;
    int32_t SprayChamberCount() const { return static_cast<int32_t>(sprayChamberNames.size()); }

    const ParameterOverrideTable* StandbyTable() const { return standbyTable.get(); }
    const ParameterOverrideTable* OffTable() const { return offTable.get(); }
    const SetpointDefinitions& SetpointDefs() const { return *setpointDefinitions; }
    const SetpointDefinitions& ReadbackDefs() const { return *readbackDefinitions; }
    // Whether the five rows of the extended Q-TOF models carry their names
    // (42 Hex2RF, 233 Hex2DC, 257 Hex2DV, 265 Hex3DC, 333 ExtractorDC), as
    // the model known when the table was built asked.
    bool ExtendedQTofNames() const { return extendedQTofNames; }
    // Whether the model known now asks them.
    static bool ExtendedQTofNamesInForce();

  private:
    struct Interfaces;
    struct BlockRow;
    void LoadRow(const BlockRow& row, Interfaces& itf);
    void LoadScanTimeEntries(const BlockRow& row, Interfaces& itf);
    void LoadNonscanActualEntry(int32_t blockWord, const char* name, Interfaces& itf);
    void Enter(std::unique_ptr<ParameterMapEntry> entry, int32_t blockKey,
               const int32_t* methodKey);
    static void ResolveWellKnownIndexes(Interfaces& itf);
    std::unique_ptr<ParameterOverrideTable> BuildOverrideTable(bool standby, bool ionFunnel,
                                                               Interfaces& itf) const;

    std::unique_ptr<ParameterOverrideTable> standbyTable;
    std::unique_ptr<ParameterOverrideTable> offTable;
    std::unique_ptr<SetpointDefinitions> setpointDefinitions;
    std::unique_ptr<SetpointDefinitions> readbackDefinitions;
    std::unordered_map<int32_t, ParameterMapEntry*> blockMap;
    std::unordered_map<int32_t, ParameterMapEntry*> methodMap;
    std::vector<Bstr> sprayChamberNames;
    // Owns every entry once, whichever maps reach it.
    std::vector<std::unique_ptr<ParameterMapEntry>> entries;
    bool extendedQTofNames = false;
};

// The data instance's table in force. A thread takes it (get) for one pass
// and reads it without a lock; a table replaced meanwhile stays alive until
// reset (the data instance's teardown, once no other thread runs), so that
// such a pass ends on the table it began with. Replacing is rare: the first
// connection to a model other than the one the settings named.
class ParameterTableSlot {
  public:
    ParameterTableSlot() = default;
    ParameterTableSlot(const ParameterTableSlot&) = delete;
    ParameterTableSlot& operator=(const ParameterTableSlot&) = delete;

    const CParameterKeelboardTable* get() const { return current_.load(std::memory_order_acquire); }
    const CParameterKeelboardTable* operator->() const { return get(); }
    const CParameterKeelboardTable& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The new table in force; the one before it kept until reset.
    ParameterTableSlot& operator=(std::unique_ptr<CParameterKeelboardTable> table);
    // No table in force; every table freed.
    void reset();

  private:
    std::atomic<const CParameterKeelboardTable*> current_{nullptr};
    std::mutex mutex_; // guards tables_
    std::vector<std::unique_ptr<CParameterKeelboardTable>> tables_;
};
