// Group parameters: the seven named offsets that move several setpoints
// together, and the internal names of their members on the connected
// instrument (its kind, flight tube, platform and model, asked at every
// call). A client asks for the members on the ramp object on which it then
// starts the group ramp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TOFGlobals.h"
#include "comPtr.h"

// What the members depend on: the instrument tests of the globals object and
// the driver's internal name of a setpoint index. Failures raise VbError.
class GroupInstrument {
  public:
    virtual ~GroupInstrument() = default;
    virtual bool ThisIsATinyTOF() = 0;
    virtual bool ThisIsATOF() = 0;
    virtual bool ThisIsAQTOF() = 0;
    virtual bool ThisIsA160cmFlightTube() = 0;
    virtual bool ThisIsAnCorvaneInstrument() = 0;
    virtual std::string GetInstrumentModelString() = 0;
    virtual std::string SetpointName(int32_t index) = 0;
};

// The instrument of an initialised globals object (its ISetpoints for the names).
class TofGlobalsGroupInstrument final : public GroupInstrument {
  public:
    explicit TofGlobalsGroupInstrument(ComPtr<_clsTOFGlobals> globals);
    bool ThisIsATinyTOF() override;
    bool ThisIsATOF() override;
    bool ThisIsAQTOF() override;
    bool ThisIsA160cmFlightTube() override;
    bool ThisIsAnCorvaneInstrument() override;
    std::string GetInstrumentModelString() override;
    std::string SetpointName(int32_t index) override;

  private:
    bool ask(HRESULT (_clsTOFGlobals::*test)(bool*));
    ComPtr<_clsTOFGlobals> globals_;
};

// True for one of the seven names exactly as written.
bool IsSupportedGroupParam(const std::string& GroupParamName);

// Replaces paramNames by the members' internal names (the name compared
// without regard to case). Never fails: a failure is traced and the list
// stays as it was then (unchanged for an instrument the group has no size
// for, two empty names for a name that is no group, the names filled so far
// after a failing driver call).
void CreateSetpointInternalNameArrayFromGroupParamName(GroupInstrument& instrument,
                                                       const std::string& GroupParamName,
                                                       std::vector<std::string>& paramNames);
