// The small device's file layer (smallDeviceVfs.h): every call goes to the
// system's layer; a write that would grow a file of the folder past the
// device's capacity fails first.
#include "smallDeviceVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

struct SmallDeviceVfs::File {
    sqlite3_file base;
    SmallDeviceVfs* device;
    bool onDevice;
    sqlite3_file* real; // the system's file, right behind this one
};

namespace {

using File = SmallDeviceVfs::File;

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

int closeFile(sqlite3_file* f) {
    sqlite3_file* real = realOf(f);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int readFile(sqlite3_file* f, void* into, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xRead(real, into, amount, offset);
}
int truncateFile(sqlite3_file* f, sqlite3_int64 size) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xTruncate(real, size);
}
int syncFile(sqlite3_file* f, int flags) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xSync(real, flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xFileSize(real, size);
}
int lockFile(sqlite3_file* f, int level) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xLock(real, level);
}
int unlockFile(sqlite3_file* f, int level) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xUnlock(real, level);
}
int checkReservedLock(sqlite3_file* f, int* out) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xCheckReservedLock(real, out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xFileControl(real, op, arg);
}
int sectorSize(sqlite3_file* f) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xSectorSize(real);
}
int deviceCharacteristics(sqlite3_file* f) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xDeviceCharacteristics(real);
}
int shmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xShmMap(real, region, size, extend, out);
}
int shmLock(sqlite3_file* f, int offset, int n, int flags) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xShmLock(real, offset, n, flags);
}
void shmBarrier(sqlite3_file* f) {
    sqlite3_file* real = realOf(f);
    real->pMethods->xShmBarrier(real);
}
int shmUnmap(sqlite3_file* f, int deleteFlag) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xShmUnmap(real, deleteFlag);
}
int fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xFetch(real, offset, amount, out);
}
int unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    sqlite3_file* real = realOf(f);
    return real->pMethods->xUnfetch(real, offset, p);
}

int writeFile(sqlite3_file* f, const void* from, int amount, sqlite3_int64 offset);

const sqlite3_io_methods kMethods = {3,
                                     closeFile,
                                     readFile,
                                     writeFile,
                                     truncateFile,
                                     syncFile,
                                     fileSize,
                                     lockFile,
                                     unlockFile,
                                     checkReservedLock,
                                     fileControl,
                                     sectorSize,
                                     deviceCharacteristics,
                                     shmMap,
                                     shmLock,
                                     shmBarrier,
                                     shmUnmap,
                                     fetch,
                                     unfetch};

SmallDeviceVfs* deviceOf(sqlite3_vfs* vfs) {
    return static_cast<SmallDeviceVfs*>(vfs->pAppData);
}
sqlite3_vfs* systemOf(sqlite3_vfs* vfs) {
    return deviceOf(vfs)->system();
}

int deleteFile(sqlite3_vfs* vfs, const char* name, int syncDir) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xDelete(s, name, syncDir);
}
int access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xAccess(s, name, flags, out);
}
int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xFullPathname(s, name, size, out);
}
void* dlOpen(sqlite3_vfs* vfs, const char* name) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xDlOpen(s, name);
}
void dlError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* s = systemOf(vfs);
    s->xDlError(s, size, out);
}
void (*dlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xDlSym(s, handle, symbol);
}
void dlClose(sqlite3_vfs* vfs, void* handle) {
    sqlite3_vfs* s = systemOf(vfs);
    s->xDlClose(s, handle);
}
int randomness(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xRandomness(s, size, out);
}
int sleepFor(sqlite3_vfs* vfs, int microseconds) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xSleep(s, microseconds);
}
int currentTime(sqlite3_vfs* vfs, double* out) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xCurrentTime(s, out);
}
int lastError(sqlite3_vfs* vfs, int size, char* out) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xGetLastError(s, size, out);
}
int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    sqlite3_vfs* s = systemOf(vfs);
    return s->xCurrentTimeInt64(s, out);
}

int writeFile(sqlite3_file* f, const void* from, int amount, sqlite3_int64 offset) {
    File* file = reinterpret_cast<File*>(f);
    if (file->onDevice) {
        sqlite3_int64 size = 0;
        if (fileSize(f, &size) == SQLITE_OK && offset + amount > size &&
            !file->device->mayGrowBy(offset + amount - size))
            return SQLITE_FULL;
    }
    return file->real->pMethods->xWrite(file->real, from, amount, offset);
}

} // namespace

SmallDeviceVfs::SmallDeviceVfs(std::string folder, int64_t capacityBytes)
    : folder_(std::move(folder)), capacity_(capacityBytes) {
    system_ = sqlite3_vfs_find("unix");
    vfs_ = new sqlite3_vfs{};
    vfs_->iVersion = 2;
    vfs_->szOsFile = static_cast<int>(sizeof(File)) + system_->szOsFile;
    vfs_->mxPathname = system_->mxPathname;
    vfs_->zName = "smallDevice";
    vfs_->pAppData = this;
    vfs_->xOpen = &SmallDeviceVfs::open;
    vfs_->xDelete = deleteFile;
    vfs_->xAccess = access;
    vfs_->xFullPathname = fullPathname;
    vfs_->xDlOpen = dlOpen;
    vfs_->xDlError = dlError;
    vfs_->xDlSym = dlSym;
    vfs_->xDlClose = dlClose;
    vfs_->xRandomness = randomness;
    vfs_->xSleep = sleepFor;
    vfs_->xCurrentTime = currentTime;
    vfs_->xGetLastError = lastError;
    vfs_->xCurrentTimeInt64 = currentTimeInt64;
    sqlite3_vfs_register(vfs_, 1);
}

SmallDeviceVfs::~SmallDeviceVfs() {
    sqlite3_vfs_unregister(vfs_);
    sqlite3_vfs_register(system_, 1);
    delete vfs_;
}

int SmallDeviceVfs::open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags,
                         int* outFlags) {
    SmallDeviceVfs* device = deviceOf(vfs);
    File* file = reinterpret_cast<File*>(f);
    file->base.pMethods = nullptr;
    file->device = device;
    file->onDevice =
        name && std::strncmp(name, device->folder_.c_str(), device->folder_.size()) == 0;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    const int rc = device->system_->xOpen(device->system_, name, file->real, flags, outFlags);
    if (file->real->pMethods)
        file->base.pMethods = &kMethods;
    return rc;
}

int64_t SmallDeviceVfs::used() const {
    int64_t bytes = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_, ec))
        if (entry.is_regular_file(ec))
            bytes += static_cast<int64_t>(entry.file_size(ec));
    return bytes;
}

bool SmallDeviceVfs::mayGrowBy(int64_t bytes) {
    if (used() + bytes <= capacity_)
        return true;
    ++refusals_;
    return false;
}
