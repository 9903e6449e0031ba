// A small device for the run file's tests, where the machine gives no small
// file system to mount: an SQLite file layer over the system's own (made
// the default while it lives) that lets the files of one folder together
// hold at most a given number of bytes. A write that would take them past
// it fails as the system's write fails on a full device (SQLITE_FULL);
// what the folder's files hold is read from the folder at each write, so a
// file removed or cut back by anyone gives its space back, as on a device.
// The writer under test runs its own code unchanged: only the bytes its
// writes may add are limited.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct sqlite3_vfs;

class SmallDeviceVfs {
  public:
    // The device holds the files of `folder` (matched by path prefix).
    SmallDeviceVfs(std::string folder, int64_t capacityBytes);
    ~SmallDeviceVfs(); // the system's layer is the default again
    SmallDeviceVfs(const SmallDeviceVfs&) = delete;
    SmallDeviceVfs& operator=(const SmallDeviceVfs&) = delete;

    void setCapacity(int64_t bytes) { capacity_ = bytes; }
    // The bytes the folder's files hold now.
    int64_t used() const;
    // The writes refused so far.
    int refusals() const { return refusals_; }

    // For the layer's calls.
    struct File;
    sqlite3_vfs* system() const { return system_; }
    // Whether the folder's files may grow by `bytes` (a refusal is counted).
    bool mayGrowBy(int64_t bytes);

  private:
    static int open(sqlite3_vfs* vfs, const char* name, struct sqlite3_file* file, int flags,
                    int* outFlags);

    std::string folder_;
    std::atomic<int64_t> capacity_;
    std::atomic<int> refusals_{0};
    sqlite3_vfs* system_ = nullptr;
    sqlite3_vfs* vfs_ = nullptr;
};
