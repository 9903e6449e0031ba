// "Automatic Abundance Adjustment": the small modal window shown while the
// autotune server adjusts the calibrant abundances before a calibration. It
// starts the server's abundance reduction when it is activated and unloads
// itself when the reduction has ended: when the server's call returns, or
// at a status event that comes before that (status 0 done; any other code
// the box "Error Adjusting Abundances", then done). A status that arrives
// after the call returned finds the connection dropped and is ignored, so
// a server that raises nothing never keeps the window open. Every error
// inside the window is swallowed; the caller decides by the abort flag.
// On the user-interface thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Kestrune.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "connectionPoint.h"
#include "modalForm.h"
#include "shell/tuneForm.h"

inline constexpr int kAARTWidthTwips = 6285;
inline constexpr int kAARTHeightTwips = 870;

class frmAART {
  public:
    frmAART();
    ~frmAART();
    frmAART(const frmAART&) = delete;
    frmAART& operator=(const frmAART&) = delete;

    static const std::vector<TuneControlSpec>& controls();
    static constexpr std::string_view kCaption = "Automatic Abundance Adjustment";
    static constexpr std::string_view kLabelFont = "MS Sans Serif";
    static constexpr double kLabelFontPoints = 13.5;

    // Loads the window and shows it modally; returns once it has unloaded.
    void show();
    // The window being shown on this thread, or null (what the view draws).
    static frmAART* showing();

    // ---- the window's handlers
    void Form_Load();
    void Form_Activate();
    void Form_Unload();
    void m_objAutotune_newAutotuneStatus(int32_t code, const std::string& message);

    ModalForm modal{"frmAART"};
    Form& form() { return modal.form(); }
    bool done() const { return m_bDone; }

  private:
    std::vector<double> calibrantMasses();
    void connectStatus();
    void releaseAutotune();

    ComPtr<_clsTOFGlobals> m_Globals;
    ComPtr<_TuneGlobals> m_TuneGlobals;
    ComPtr<_IAutotune> m_objAutotune;
    ComPtr<IConnectionPoint> m_point;
    ComPtr<IUnknown> m_sink;
    uint32_t m_cookie = 0;
    bool m_bDone = false;
    bool m_bActivated = false;
};
