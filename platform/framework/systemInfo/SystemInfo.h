// The framework's system information and folders. Items, by the numbers the
// callers ask for: the install folder (10), the base folder (32), the
// instrument type "ZIRI" or "TOF" (38) and the tune folder (39, ending in
// "/"), the data folder where runs are written (40), the help file the
// windows' help viewers open (41) and the user's desktop folder (42, where
// the pulse-height library leaves its log). Each comes from its setting when
// it is read (QTOF_INSTALL_FOLDER, QTOF_BASE_FOLDER, QTOF_INSTRUMENT_TYPE,
// QTOF_TUNE_FOLDER, QTOF_DATA_FOLDER, QTOF_HELP_FILE, QTOF_DESKTOP_FOLDER) or
// its default: the install prefix, $HOME/.local/share/qtof, ZIRI, BASE/Tune/,
// BASE/Data, INSTALL/help/help.html (no help content is shipped: a path
// only), $XDG_DESKTOP_DIR, else $HOME/Desktop. An
// instrument type other than ZIRI or TOF is refused (E_INVALIDARG), so the
// caller keeps the type it has.
//
// The version query answers the release number, the build's id and the
// patches installed (none here: an empty text).
//
// The system writes its paths in the Windows form ("BASE\Instr\default\");
// nativePath is the one place where they become paths of this machine.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bstr.h"
#include "comObject.h"
#include "unknown.h"

inline constexpr int32_t kSystemInfoInstallFolder = 10;
inline constexpr int32_t kSystemInfoBaseFolder = 32;
inline constexpr int32_t kSystemInfoInstrumentType = 38;
inline constexpr int32_t kSystemInfoTuneFolder = 39;
inline constexpr int32_t kSystemInfoDataFolder = 40;
inline constexpr int32_t kSystemInfoHelpFile = 41;
inline constexpr int32_t kSystemInfoDesktopFolder = 42;

struct IBrolSystemInfo : IDispatch {
    static constexpr IID iid = makeGuid("{CEA03261-7A15-11D5-BE2B-000064657374}");
    // E_INVALIDARG for an unknown item or an instrument type setting that is neither.
    virtual HRESULT GetItem(int32_t item, Bstr* value) = 0;
    virtual HRESULT GetVersion(Bstr* releaseNumber, Bstr* buildNumber, Bstr* patchesInstalled) = 0;
};

inline constexpr CLSID CLSID_SystemInfo = makeGuid("{CEA03262-7A15-11D5-BE2B-000064657374}");

class CSystemInfo : public ComObjectRoot, public IBrolSystemInfo {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolSystemInfo>, ComInterface<IDispatch, IBrolSystemInfo>>;
    HRESULT GetItem(int32_t item, Bstr* value) override;
    HRESULT GetVersion(Bstr* releaseNumber, Bstr* buildNumber, Bstr* patchesInstalled) override;
};

// The same items and version for code of this layer (no object needed).
HRESULT systemInfoItem(int32_t item, std::string* value);
HRESULT systemInfoVersion(std::string* releaseNumber, std::string* buildNumber,
                          std::string* patchesInstalled);

// Backslashes become slashes and runs of separators one: "C:\x\\y\" -> "C:/x/y/".
std::string nativePath(std::string_view path);
