// The descriptions of the control parameter block's words: one record per
// block word for its setpoint and one for its readback, filled from the
// method object's texts while the parameter index table is built (once,
// on the building thread, before any reader), read-only afterwards.
// Clients look a parameter up by its label in the 770 strings of
// metadataDescription: readback labels of words 0 to 384, then setpoint
// labels of words 0 to 384, so text, prefix and position are the contract.
#pragma once

#include <cstdint>
#include <vector>

#include "bstr.h"
#include "hresult.h"
#include "parameters/CParameterKeelboardTable.h"

inline constexpr int32_t kSetpointDefinitionFailed = 8315;
inline constexpr int32_t kReadbackDefinitionFailed = 8316;
// Readback labels of every block word, then setpoint labels.
inline constexpr int32_t kMetadataDescriptionStrings = 2 * kBlockWords; // 770

// Fills definitions[blockWord] on (four copies for a setpoint that depends
// on time and scan segment). A label is "(S) " + the method object's label
// when `paired` (the word has a setpoint and a readback), else the bare
// label. A failing method-object call stops the texts (display kind, index
// and copy number are still stored), reports 8315 through the process's
// data instance and answers its error. std::bad_alloc when a string cannot
// be copied.
HRESULT LoadOneSetpointDefs(SetpointDefinition* definitions, int32_t blockWord,
                            IQvlMSSetpoints* setpoints, const Bstr& name, bool paired,
                            int32_t displayKind);
// The same for a readback ("(A) " prefix; eight copies for FaultReg; 8316).
HRESULT LoadOneReadbackDefs(SetpointDefinition* definitions, int32_t blockWord,
                            IQvlMSActuals* actuals, const Bstr& name, bool paired,
                            int32_t displayKind);

// The 770 labels of the table's definitions.
std::vector<Bstr> metadataDescription(const CParameterKeelboardTable& table);
