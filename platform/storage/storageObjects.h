// The storage and stream objects over one document: the element tree, the
// file it came from and goes back to, and the lock held on that file. Every
// object of a document holds the document and takes its mutex per call; the
// root storage writes the file back at Commit and at its final release and
// then marks the document reverted.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "comObject.h"
#include "compoundFile.h"
#include "structuredStorage.h"

// The bits of a mode (STGM) that hold its access (STGM_READ, _WRITE,
// _READWRITE) and its share (STGM_SHARE_*).
inline constexpr STGM kAccessMask = 0x3;
inline constexpr STGM kShareMask = 0x70;

// An advisory lock (flock) on an open file; released with the descriptor.
class FileLock {
  public:
    FileLock() = default;
    explicit FileLock(int fd) : fd_(fd) {}
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

struct StorageDocument {
    std::mutex mutex;
    StorageElement root;
    std::string path; // empty: in memory only
    STGM mode = 0;
    bool writable = false;
    bool dirty = false;    // changed since it was read or last written
    bool reverted = false; // the root storage is gone
    FileLock lock;
};

// Writes the document to its file (temporary file beside it, renamed over
// it) and locks the new file. Caller holds the document's mutex.
HRESULT writeDocumentFile(StorageDocument& document);

// The root storage of a document (owns the write-back).
ComPtr<IStorage> makeRootStorage(std::shared_ptr<StorageDocument> document);

// Maps a file-system error to the storage's result.
HRESULT storageErrorFromErrno(int error);
