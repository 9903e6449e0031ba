// The method editor's module-wide state, held once per user-interface
// thread: every editor created on a thread shares one EditorThreadState (the
// current segment, the bound driver's interfaces, the dirty flags, the tab
// indexes, the slot tables and the capability caches); editors on another
// thread have their own. The state lives while an editor of its thread holds
// it. Only its own thread touches it, so it has no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "BrolNotify.h"
#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "comPtr.h"

inline constexpr int32_t kSetpointSlotCount = 317;
inline constexpr int32_t kActualSlotCount = 41;
// The MS options whose answers are cached, in the order they are tested.
inline constexpr std::array<const char*, 6> kCachedMSOptions = {
    "4Ghz", "Polarity (scan)", "VortalineTechnology", "HalvikTOF", "Corvane", "IonFunnel"};
inline constexpr const char* kMSOptionCacheMarker = "MSOptions";

struct EditorThreadState {
    // The state of the calling thread, made at the first request while none lives.
    static std::shared_ptr<EditorThreadState> forThisThread();

    int32_t g_CurrentTimeSegment = 0; // 0-based time segment the pages show and write
    int32_t g_CurrentScanSegment = 0; // 0-based experiment of that segment

    // The bound driver (binding), and its data access as the capability
    // routines use it (found through the instrument manager before a binding).
    ComPtr<IMSControl> g_QvlMSCtl;
    ComPtr<IQvlMSSetpoints> g_QvlMSSetpoints;
    ComPtr<IQvlMSActuals> g_QvlMSActuals;
    ComPtr<IQvlMSSignals> g_QvlMSSignals;
    ComPtr<IQvlMSCalibrations> g_QvlMSCalibrations;
    ComPtr<IBrolDataAccess> g_QvlMSDataAccess;
    ComPtr<IQvlMSDataDependentExperiments> g_QvlMSDDESetpoint;
    ComPtr<IQvlMSGeneral> g_QvlMSGeneral;

    bool g_bApplyDirty = false;
    bool g_bSaveDirty = false;

    int32_t g_SelectedMainTab = 0;
    int32_t g_SelectedAutoSubTab = 0;
    int32_t g_SelectedTargetedSubTab = 0;

    // Slot number -> the driver's index of the slot's parameter; -1 none,
    // 0 before the first build.
    std::array<int32_t, kSetpointSlotCount> ParmIntNameArray{};
    std::array<int32_t, kActualSlotCount> ActualIntNameArray{};

    // Capability caches: the instrument type ("" until found) and the option
    // cache (marker "" until filled, then kMSOptionCacheMarker).
    std::string instrumentType;
    std::string optionCacheMarker;
    std::array<bool, kCachedMSOptions.size()> optionCache{};
};
