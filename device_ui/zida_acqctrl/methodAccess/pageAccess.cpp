// The pages' access to the method (pageAccess.h).
#include "methodAccess/pageAccess.h"

#include <map>
#include <stdexcept>

#include "methodAccess/slotTable.h"

namespace pages {

namespace {

// Name -> the first slot of that name, built once from the slot tables.
template <class NameOf>
std::map<std::string, int32_t> slotsByName(int32_t count, NameOf nameOf) {
    std::map<std::string, int32_t> slots;
    for (int32_t slot = 0; slot < count; ++slot) {
        if (const char* name = nameOf(slot))
            slots.emplace(name, slot);
    }
    return slots;
}

int32_t slotOf(const std::map<std::string, int32_t>& slots, const char* name) {
    const auto found = slots.find(name);
    if (found == slots.end())
        throw std::out_of_range(std::string("no slot for \"") + name + "\"");
    return found->second;
}

} // namespace

int32_t setpointIndex(const EditorThreadState& state, const char* name) {
    static const std::map<std::string, int32_t> slots = slotsByName(
        kSetpointSlotCount, [](int32_t slot) { return setpointSlotName(slot).name; });
    return state.ParmIntNameArray[slotOf(slots, name)];
}

int32_t actualIndex(const EditorThreadState& state, const char* name) {
    static const std::map<std::string, int32_t> slots =
        slotsByName(kActualSlotCount, [](int32_t slot) { return actualSlotName(slot); });
    return state.ActualIntNameArray[slotOf(slots, name)];
}

Variant currentAt(EditorThreadState& state, int32_t index) {
    Variant value;
    vbCheck(required(state.g_QvlMSSetpoints)
                .get_SetpointValue(index, state.g_CurrentTimeSegment, state.g_CurrentScanSegment,
                                   &value));
    return value;
}

void putAt(EditorThreadState& state, int32_t index, const Variant& value) {
    vbCheck(required(state.g_QvlMSSetpoints)
                .put_SetpointValue(index, state.g_CurrentTimeSegment, state.g_CurrentScanSegment,
                                   value));
}

Variant current(EditorThreadState& state, const char* name) {
    return currentAt(state, setpointIndex(state, name));
}

void put(EditorThreadState& state, const char* name, const Variant& value) {
    putAt(state, setpointIndex(state, name), value);
}

Variant currentDDE(EditorThreadState& state, const char* name) {
    Variant value;
    vbCheck(required(state.g_QvlMSDDESetpoint)
                .get_DDEValues(state.g_CurrentTimeSegment, setpointIndex(state, name), &value));
    return value;
}

template <class Interface>
std::string text(const ComPtr<Interface>& itf, HRESULT (Interface::*read)(int32_t, Bstr*),
                 int32_t index) {
    Bstr out;
    vbCheck((required(itf).*read)(index, &out));
    return out.str();
}

std::string label(EditorThreadState& state, const char* name) {
    return text(state.g_QvlMSSetpoints, &IQvlMSSetpoints::SetpointLabel,
                setpointIndex(state, name));
}
std::string units(EditorThreadState& state, const char* name) {
    return text(state.g_QvlMSSetpoints, &IQvlMSSetpoints::SetpointUnits,
                setpointIndex(state, name));
}
std::string actualLabel(EditorThreadState& state, const char* name) {
    return text(state.g_QvlMSActuals, &IQvlMSActuals::ActualLabel, actualIndex(state, name));
}
std::string actualUnits(EditorThreadState& state, const char* name) {
    return text(state.g_QvlMSActuals, &IQvlMSActuals::ActualUnits, actualIndex(state, name));
}

void markChanged(EditorThreadState& state) {
    state.g_bApplyDirty = true;
    state.g_bSaveDirty = true;
}

} // namespace pages
