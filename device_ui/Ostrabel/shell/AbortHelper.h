// AbortHelper: the abort channel between the processes of the tuning side,
// the text of AbortFlag in TunePreferences.xml read fresh at every poll. It
// holds its own clsTunePrefsXML for its lifetime. Used on its creator's thread.
#pragma once

#include "TOFTuneLib.h"
#include "comObject.h"
#include "shell/modStartup.h"
#include "tuneFiles/clsTunePrefsXML.h"

class AbortHelper : public ComObjectRoot, public _AbortHelper {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_AbortHelper>, ComInterface<IDispatch, _AbortHelper>>;
    static ComModule& comModule() { return ostrabel::comModule(); }

    AbortHelper();

    HRESULT UserHasClickedAbort(bool* aborted) override;
    HRESULT Reset() override;
    HRESULT TriggerAbort(Variant* result) override;

    bool userHasClickedAbort();

  private:
    ComPtr<clsTunePrefsXML> prefs_;
};
