// System information and folders (see SystemInfo.h).
#include "SystemInfo.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "asciiText.h"

namespace {

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

std::string homeFolder() {
    std::string home = setting("HOME");
    if (!home.empty())
        return home;
    char buffer[4096];
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_dir;
    return "/tmp";
}

std::string installFolder() {
    const std::string configured = setting("QTOF_INSTALL_FOLDER");
    return nativePath(configured.empty() ? QTOF_DEFAULT_INSTALL_FOLDER : configured);
}

std::string baseFolder() {
    const std::string configured = setting("QTOF_BASE_FOLDER");
    return nativePath(configured.empty() ? homeFolder() + "/.local/share/qtof" : configured);
}

} // namespace

std::string nativePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const char native = c == '\\' ? '/' : c;
        if (native == '/' && !out.empty() && out.back() == '/')
            continue;
        out += native;
    }
    return out;
}

HRESULT systemInfoItem(int32_t item, std::string* value) {
    if (!value)
        return E_POINTER;
    switch (item) {
    case kSystemInfoInstallFolder:
        *value = installFolder();
        return S_OK;
    case kSystemInfoHelpFile: {
        const std::string configured = setting("QTOF_HELP_FILE");
        *value = nativePath(configured.empty() ? withSlash(installFolder()) + "help/help.html"
                                               : configured);
        return S_OK;
    }
    case kSystemInfoBaseFolder:
        *value = baseFolder();
        return S_OK;
    case kSystemInfoDesktopFolder: {
        std::string configured = setting("QTOF_DESKTOP_FOLDER");
        if (configured.empty())
            configured = setting("XDG_DESKTOP_DIR");
        *value = nativePath(configured.empty() ? homeFolder() + "/Desktop" : configured);
        return S_OK;
    }
    case kSystemInfoTuneFolder: {
        const std::string configured = setting("QTOF_TUNE_FOLDER");
        *value = withSlash(nativePath(configured.empty() ? baseFolder() + "/Tune" : configured));
        return S_OK;
    }
    case kSystemInfoDataFolder: {
        const std::string configured = setting("QTOF_DATA_FOLDER");
        *value = nativePath(configured.empty() ? baseFolder() + "/Data" : configured);
        return S_OK;
    }
    case kSystemInfoInstrumentType: {
        const std::string configured = setting("QTOF_INSTRUMENT_TYPE");
        if (configured.empty() || equalsIgnoringAsciiCase(configured, "ZIRI")) {
            *value = "ZIRI";
            return S_OK;
        }
        if (equalsIgnoringAsciiCase(configured, "TOF")) {
            *value = "TOF";
            return S_OK;
        }
        return E_INVALIDARG;
    }
    default:
        return E_INVALIDARG;
    }
}

HRESULT CSystemInfo::GetItem(int32_t item, Bstr* value) {
    if (!value)
        return E_POINTER;
    std::string text;
    const HRESULT hr = systemInfoItem(item, &text);
    if (SUCCEEDED(hr))
        *value = Bstr(std::move(text));
    return hr;
}

HRESULT systemInfoVersion(std::string* releaseNumber, std::string* buildNumber,
                          std::string* patchesInstalled) {
    if (!releaseNumber || !buildNumber || !patchesInstalled)
        return E_POINTER;
    *releaseNumber = QTOF_RELEASE_NUMBER;
    *buildNumber = QTOF_BUILD_ID;
    patchesInstalled->clear();
    return S_OK;
}

HRESULT CSystemInfo::GetVersion(Bstr* releaseNumber, Bstr* buildNumber, Bstr* patchesInstalled) {
    std::string release, build, patches;
    const HRESULT hr = systemInfoVersion(&release, &build, &patches);
    if (FAILED(hr))
        return hr;
    *releaseNumber = Bstr(release);
    *buildNumber = Bstr(build);
    *patchesInstalled = Bstr(patches);
    return S_OK;
}
