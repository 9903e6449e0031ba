// Compound files on disk: creating and opening them with their share lock,
// reading them whole into the element tree, and writing them back through a
// temporary file beside the target that is renamed over it (see
// structuredStorage.h).
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "storageObjects.h"

namespace {

// A method, tune or calibration file is a few kilobytes; this only keeps a
// wrong path from reading a disk image into memory.
constexpr off_t kMaxFileBytes = off_t{1} << 31;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool folderExists(const std::string& path) {
    struct stat info;
    return ::stat(folderOf(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A new file beside `path` that nobody else has (O_EXCL), with the mode that
// open gives a new file (0666 less the umask).
int createSibling(const std::string& path, std::string* created) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        *created = folderOf(path) + "/." + baseOf(path) + ".tmp" + std::to_string(getpid()) + "-" +
                   std::to_string(counter.fetch_add(1));
        const int fd = ::open(created->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

HRESULT writeAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return storageErrorFromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0 ? S_OK : storageErrorFromErrno(errno);
}

// Locks an open file: exclusive for writers and share-exclusive readers,
// shared for readers that only deny writing.
HRESULT lockFile(int fd, STGM mode) {
    const bool shared =
        (mode & kAccessMask) == STGM_READ && (mode & kShareMask) == STGM_SHARE_DENY_WRITE;
    while (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? STG_E_SHAREVIOLATION : storageErrorFromErrno(errno);
    }
    return S_OK;
}

HRESULT checkShare(STGM mode) {
    const STGM share = mode & kShareMask;
    if (share != STGM_SHARE_EXCLUSIVE && share != STGM_SHARE_DENY_WRITE)
        return STG_E_INVALIDFLAG;
    if ((mode & kAccessMask) == kAccessMask)
        return STG_E_INVALIDFLAG;
    return S_OK;
}

HRESULT readWholeFile(int fd, std::vector<uint8_t>* bytes) {
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return storageErrorFromErrno(errno);
    if (!S_ISREG(info.st_mode))
        return STG_E_ACCESSDENIED;
    if (info.st_size > kMaxFileBytes)
        return STG_E_DOCFILECORRUPT;
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return STG_E_READFAULT;
        if (n == 0)
            break; // shortened meanwhile: parse what is there
        done += static_cast<size_t>(n);
    }
    bytes->resize(done);
    return S_OK;
}

// The error of opening `path` for a failure with `error`.
HRESULT openError(const std::string& path, int error) {
    if (error == ENOENT)
        return folderExists(path) ? STG_E_FILENOTFOUND : STG_E_PATHNOTFOUND;
    return storageErrorFromErrno(error);
}

} // namespace

FileLock::~FileLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

HRESULT storageErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return STG_E_FILENOTFOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case EWOULDBLOCK:
        return STG_E_SHAREVIOLATION;
    case ENOMEM:
        return E_OUTOFMEMORY;
    case EIO:
        return STG_E_WRITEFAULT;
    default:
        return STG_E_CANTSAVE;
    }
}

HRESULT writeDocumentFile(StorageDocument& document) {
    std::vector<uint8_t> bytes;
    HRESULT hr = writeCompoundFile(document.root, &bytes);
    if (FAILED(hr))
        return hr;
    std::string temporary;
    const int fd = createSibling(document.path, &temporary);
    if (fd < 0)
        return openError(document.path, errno);
    struct stat target;
    if (::stat(document.path.c_str(), &target) == 0)
        ::fchmod(fd, target.st_mode & 07777); // the replaced file's permissions
    hr = writeAll(fd, bytes);
    if (::close(fd) != 0 && SUCCEEDED(hr))
        hr = storageErrorFromErrno(errno);
    if (SUCCEEDED(hr) && ::rename(temporary.c_str(), document.path.c_str()) != 0)
        hr = storageErrorFromErrno(errno);
    if (FAILED(hr)) {
        ::unlink(temporary.c_str());
        return hr;
    }
    // The name now holds a new file: the lock moves to it.
    const int locked = ::open(document.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (locked >= 0) {
        FileLock lock(locked);
        if (SUCCEEDED(lockFile(locked, document.mode)))
            document.lock = std::move(lock);
    }
    document.dirty = false;
    return S_OK;
}

HRESULT StgCreateDocfile(const Bstr& name, STGM mode, uint32_t, IStorage** storage) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if ((mode & kAccessMask) == STGM_READ)
        return STG_E_INVALIDFLAG;
    HRESULT hr = checkShare(mode);
    if (FAILED(hr))
        return hr;
    auto document = std::make_shared<StorageDocument>();
    document->mode = mode;
    document->writable = true;
    if (!name.empty()) {
        const std::string& path = name.str();
        // The folder must take a new file now, not only at the first write.
        std::string probe;
        const int fd = createSibling(path, &probe);
        if (fd < 0)
            return openError(path, errno);
        ::close(fd);
        ::unlink(probe.c_str());
        const int existing = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (existing >= 0) {
            FileLock lock(existing);
            struct stat info;
            if (::fstat(existing, &info) != 0 || !S_ISREG(info.st_mode))
                return STG_E_ACCESSDENIED;
            if (!(mode & STGM_CREATE))
                return STG_E_FILEALREADYEXISTS;
            hr = lockFile(existing, mode);
            if (FAILED(hr))
                return hr;
            document->lock = std::move(lock);
        } else if (errno != ENOENT) {
            return openError(path, errno);
        }
        document->path = path;
        document->dirty = true; // the file comes to exist even when nothing is written
    }
    *storage = makeRootStorage(std::move(document)).detach();
    return S_OK;
}

HRESULT StgOpenStorage(const Bstr& name, STGM mode, IStorage** storage) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (name.empty())
        return STG_E_INVALIDNAME;
    if (mode & STGM_CREATE)
        return STG_E_INVALIDFLAG;
    HRESULT hr = checkShare(mode);
    if (FAILED(hr))
        return hr;
    const std::string& path = name.str();
    const bool writable = (mode & kAccessMask) != STGM_READ;
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return openError(path, errno);
    FileLock lock(fd);
    hr = lockFile(fd, mode);
    if (FAILED(hr))
        return hr;
    std::vector<uint8_t> bytes;
    hr = readWholeFile(fd, &bytes);
    if (FAILED(hr))
        return hr;
    auto document = std::make_shared<StorageDocument>();
    hr = readCompoundFile(bytes, &document->root);
    if (FAILED(hr))
        return hr;
    document->path = path;
    document->mode = mode;
    document->writable = writable;
    document->lock = std::move(lock);
    *storage = makeRootStorage(std::move(document)).detach();
    return S_OK;
}

HRESULT StgOpenStorageOnBytes(std::span<const uint8_t> bytes, IStorage** storage) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    auto document = std::make_shared<StorageDocument>();
    const HRESULT hr = readCompoundFile(bytes, &document->root);
    if (FAILED(hr))
        return hr;
    document->mode = STGM_READ | STGM_SHARE_EXCLUSIVE;
    *storage = makeRootStorage(std::move(document)).detach();
    return S_OK;
}
