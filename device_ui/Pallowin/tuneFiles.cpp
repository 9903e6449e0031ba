// The tune folder and its XML files (see tuneFiles.h).
#include "tuneFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SystemInfo.h"
#include "classRegistry.h"
#include "lastError.h"
#include "tuneErrors.h"
#include "tuneTime.h"

namespace {

HRESULT win32Result(int error) {
    return makeHresult(0x80070000u | (win32ErrorFromErrno(error) & 0xFFFFu));
}

VbError fileSystemError(int error) {
    const DWORD code = win32ErrorFromErrno(error);
    return VbError(vbErrorNumber(win32Result(error)), win32ErrorText(code));
}

// The parse-error code of a load that failed: the file system's error when
// the file cannot be opened, else the code of a malformed document.
int32_t failedLoadCode(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return win32Result(errno);
    ::close(fd);
    return E_FAIL;
}

void collectText(pugi::xml_node node, std::string& out) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else if (child.type() == pugi::node_element)
            collectText(child, out);
    }
}

} // namespace

VbResult<std::string> tuneFolder() {
    ComPtr<IBrolSystemInfo> info;
    HRESULT hr = createInstance(CLSID_SystemInfo, info);
    Bstr folder;
    if (SUCCEEDED(hr))
        hr = info->GetItem(kSystemInfoTuneFolder, &folder);
    if (FAILED(hr))
        return VbError(vbErrorNumber(hr), hresultText(hr));
    return folder.str();
}

std::string tunePath(std::string_view systemPath) {
    return nativePath(systemPath);
}

std::optional<VbError> TuneXmlDocument::load(const std::string& path, const TuneXmlTexts& texts,
                                             const TracePrint& print) {
    for (int attempt = 1;; ++attempt) {
        if (document_.loadFile(tunePath(path))) {
            parseError_ = 0;
            return std::nullopt;
        }
        document_.document().reset();
        parseError_ = failedLoadCode(tunePath(path));
        const std::string code = std::to_string(parseError_);
        if (attempt == kTuneXmlAttempts) {
            print(texts.failedTrace + path + "; parseError[" + code + "]");
            return VbError(kTuneXmlLoadFailed,
                           texts.failedDescription + path + "; parseError[" + code + "]",
                           texts.source);
        }
        print("XML load failed; parseError[" + code + "]");
        tunePause(kTuneXmlRetryPauseMs);
    }
}

std::optional<VbError> TuneXmlDocument::saveOnce(const std::string& path) const {
    XmlError error;
    if (document_.saveFile(tunePath(path), &error))
        return std::nullopt;
    return VbError(vbErrorNumber(E_FAIL), "XML save failed: " + error.text());
}

std::optional<VbError> TuneXmlDocument::saveWithRetries(const std::string& path,
                                                        const TracePrint& print,
                                                        bool pauseAfterLast) const {
    for (int attempt = 1;; ++attempt) {
        std::optional<VbError> failed = saveOnce(path);
        if (!failed)
            return std::nullopt;
        if (attempt == kTuneXmlAttempts && !pauseAfterLast)
            return failed;
        print("XML load failed; parseError[" + std::to_string(parseError_) + "]");
        tunePause(kTuneXmlRetryPauseMs);
        if (attempt == kTuneXmlAttempts)
            return failed;
    }
}

pugi::xml_node TuneXmlDocument::selectFirst(std::string_view xpath) const {
    return document_.selectOne(xpath);
}

pugi::xml_node TuneXmlDocument::selectFirst(pugi::xml_node from, std::string_view xpath) const {
    const std::vector<pugi::xml_node> nodes = document_.select(from, xpath);
    return nodes.empty() ? pugi::xml_node() : nodes.front();
}

std::string xmlNodeText(pugi::xml_node node) {
    std::string text;
    collectText(node, text);
    return text;
}

void xmlSetNodeText(pugi::xml_node node, std::string_view text) {
    while (node.first_child())
        node.remove_child(node.first_child());
    if (!text.empty())
        node.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

VbResult<bool> clearReadOnly(const std::string& path) {
    const std::string file = tunePath(path);
    struct stat status;
    if (::stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? VbResult<bool>(false) : VbResult<bool>(fileSystemError(errno));
    if (status.st_mode & S_IWUSR)
        return false;
    if (::chmod(file.c_str(), (status.st_mode & 07777) | S_IWUSR) != 0)
        return fileSystemError(errno);
    return true;
}

TuneXmlWriteLock::TuneXmlWriteLock(const std::string& path) {
    const std::string file = tunePath(path);
    const size_t slash = file.rfind('/');
    const std::string lockFile = slash == std::string::npos ? "." + file + ".lock"
                                                            : file.substr(0, slash + 1) + "." +
                                                                  file.substr(slash + 1) + ".lock";
    fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

TuneXmlWriteLock::~TuneXmlWriteLock() {
    if (fd_ >= 0)
        ::close(fd_);
}
