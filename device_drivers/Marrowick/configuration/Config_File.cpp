// The driver's configuration file (see Config_File.h).
#include "configuration/Config_File.h"

#include <algorithm>
#include <cstdint>

#include "CTraceScope.h"
#include "SystemInfo.h"
#include "cLocale.h"
#include "privateProfile.h"
#include "utf16.h"
#include "win32Types.h"

Config_File g_ConfigFile;

bool Config_File::Init(const char* folder, const char* fileName) {
    CTraceScope scope(4, "Config_File::Init");
    const std::string first = folder ? folder : "";
    const std::string second = fileName ? fileName : "";
    const std::string joined =
        first.empty() || second.empty() ? first + second : first + "\\" + second;
    std::string path;
    if (utf16Length(joined) < MAX_PATH)
        path = nativePath(joined);
    else
        scope.TracePrint("Path too long, refused: %s", joined.c_str());
    scope.TracePrint("Path = %s", path.c_str());
    std::lock_guard lock(mutex_);
    path_ = path;
    return !path_.empty();
}

std::string Config_File::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

bool Config_File::GetValue(const char* key, int32_t* value, const char* section) const {
    CTraceScope scope(4, "Config_File::GetValue");
    if (!key || !value)
        return false;
    const int32_t read = GetPrivateProfileInt(section, key, -1, Path().c_str());
    if (read == -1) {
        scope.TracePrint("Key %s not found", key);
        return false;
    }
    *value = read;
    scope.TracePrint("Key = %s, value = %ld", key, static_cast<long>(read));
    return true;
}

int32_t Config_File::GetValue(const char* key, int32_t defaultValue, const char* section) const {
    int32_t value = defaultValue;
    GetValue(key, &value, section);
    return value;
}

bool Config_File::GetValue(const char* key, char* buffer, size_t size, const char* section) const {
    CTraceScope scope(4, "Config_File::GetValue");
    if (!key || !buffer || size == 0)
        return false;
    const DWORD length = GetPrivateProfileString(
        section, key, "", buffer, static_cast<DWORD>(std::min<size_t>(size, UINT32_MAX)),
        Path().c_str());
    scope.TracePrint("Key = %s, value = %s", key, buffer);
    return length > 0;
}

bool Config_File::GetValue(const char* key, double* value, const char* section) const {
    if (!value)
        return false;
    char text[kConfigRealChars];
    if (!GetValue(key, text, sizeof text, section))
        return false;
    double parsed = 0;
    if (!cParseDouble(text, &parsed))
        return false;
    *value = parsed;
    return true;
}

bool Config_File::SetValue(const char* key, const char* text, const char* section) const {
    CTraceScope scope(4, "Config_File::SetValue");
    if (!key || !text)
        return false;
    scope.TracePrint("Key = %s, value = %s", key, text);
    const std::string path = Path();
    return !path.empty() && WritePrivateProfileString(section, key, text, path.c_str());
}

bool Config_File::SetValue(const char* key, int32_t value, const char* section) const {
    return SetValue(key, cFormat("%ld", static_cast<long>(value)).c_str(), section);
}
