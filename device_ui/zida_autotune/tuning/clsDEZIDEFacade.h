// clsDEZIDEFacade: the tuning object's reads of the driver by name, an
// actual (NRDYSTATE and RUNSTATE from the driver's data access) or a
// setpoint at the tune globals' current segments. Neither read raises: a
// failure answers an empty value. The context's thread only.
#pragma once

#include <string>

#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "comVariant.h"

class clsDEZIDEFacade {
  public:
    clsDEZIDEFacade(); // its own globals object (Init called) and tune globals
    Variant GetActual(const std::string& ActualAsString);
    Variant GetSetpoint(const std::string& SetpointInternalName);

  private:
    ComPtr<_clsTOFGlobals> globals_;
    ComPtr<_TuneGlobals> tune_;
};
