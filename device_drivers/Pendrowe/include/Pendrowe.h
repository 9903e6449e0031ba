// libPendrowe.so, the method and setpoint object's in-process server. Loading
// it enters its classes QvlMSSp (CLSID_QvlMSSp, "Pendrowe.QvlMSSp.1",
// "Pendrowe.QvlMSSp") and MSSignalObject ("Pendrowe.MSSignalObject.1",
// "Pendrowe.MSSignalObject") in the process's class registry, where clients
// create them; the objects' interfaces are declared with the parameter interfaces
// (QvlMSParameterInterfaces.h). It exports the class's registry entry and
// the two entry points of an in-process server, and nothing else of its own.
#pragma once

#include "classRegistry.h"
#include "guid.h"

// The object's type library and the parameter interfaces' type library.
inline constexpr GUID LIBID_PendroweLib = makeGuid("{08F824E5-D8ED-498D-92A3-A8D9D21FFE77}");
inline constexpr GUID LIBID_qvlmsspimoifc = makeGuid("{F66BFDB5-89ED-47AA-A5DF-31305ACE3838}");

// The registry entries of the method and setpoint object and of the signal object.
__attribute__((visibility("default"))) const ClassInfo& qvlMSSpClassInfo();
__attribute__((visibility("default"))) const ClassInfo& msSignalObjectClassInfo();

extern "C" {
// The factory of a class of the library (CLASS_E_CLASSNOTAVAILABLE for another).
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                 void** object);
// S_OK when no object of the library is alive and no server lock is held.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow();
}
