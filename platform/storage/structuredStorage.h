// Structured storage: compound files with storages and streams, in the
// object model's style (platform/com). A storage lives in memory while it is
// open; a named one is read from its file with libgsf when it is opened and
// written back with libgsf when it is committed or finally released, into a
// temporary file beside the target that is then renamed over it, so that a
// writer that dies midway leaves the earlier file as it was.
//
// Modes (STGM_*): access READ, WRITE or READWRITE; share EXCLUSIVE or
// DENY_WRITE, honoured between openers (in this process or another) by an
// advisory lock on the file: a second opener that conflicts gets
// STG_E_SHAREVIOLATION. Streams are opened share-exclusive, once at a time
// (a second open answers STG_E_ACCESSDENIED). Writes are direct: a stream
// write is at once in the storage; Commit on the root writes the file and
// reports the disk's answer; the final Release of the root writes it too,
// but can only trace a failure (OutputDebugString), so a caller that must
// know commits first. Streams and sub-storages of a released root answer
// STG_E_REVERTED. Element names are at most 31 UTF-16 units, without
// "/", "\", ":" or "!", compared without regard to ASCII case.
//
// Paths are this machine's paths (SystemInfo's nativePath makes them).
// Each document has one mutex; every object of it takes it per call.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bstr.h"
#include "guid.h"
#include "unknown.h"

using STGM = uint32_t;
inline constexpr STGM STGM_READ = 0x0;
inline constexpr STGM STGM_WRITE = 0x1;
inline constexpr STGM STGM_READWRITE = 0x2;
inline constexpr STGM STGM_SHARE_DENY_NONE = 0x40;
inline constexpr STGM STGM_SHARE_DENY_READ = 0x30;
inline constexpr STGM STGM_SHARE_DENY_WRITE = 0x20;
inline constexpr STGM STGM_SHARE_EXCLUSIVE = 0x10;
inline constexpr STGM STGM_CREATE = 0x1000;
inline constexpr STGM STGM_FAILIFTHERE = 0x0;
inline constexpr STGM STGM_TRANSACTED = 0x10000;

inline constexpr uint32_t STGTY_STORAGE = 1;
inline constexpr uint32_t STGTY_STREAM = 2;

inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

inline constexpr uint32_t STATFLAG_DEFAULT = 0;
inline constexpr uint32_t STATFLAG_NONAME = 1;

inline constexpr uint32_t STGC_DEFAULT = 0;

using CLIPFORMAT = uint16_t;

// The user type stream of a storage ("\001CompObj").
inline constexpr const char* kCompObjStreamName = "\001CompObj";
// A stream holds at most this many bytes (the compound file's own limit).
inline constexpr uint64_t kMaxStreamBytes = 0xFFFFFFFFull;

struct STATSTG {
    Bstr name;         // the element's name (the path for a root); null with STATFLAG_NONAME
    uint32_t type = 0; // STGTY_STORAGE or STGTY_STREAM
    uint64_t size = 0; // a stream's bytes; 0 for a storage
    STGM mode = 0;     // the mode it was opened with
    CLSID clsid;       // a storage's class id (GUID_NULL when none)
};

struct ISequentialStream : IUnknown {
    static constexpr IID iid = makeGuid("{0C733A30-2A1C-11CE-ADE5-00AA0044773D}");
    // Reads up to `size` bytes from the current position; *read (when given)
    // gets the bytes moved, fewer at the end of the stream (still S_OK).
    virtual HRESULT Read(void* buffer, uint32_t size, uint32_t* read) = 0;
    // Writes at the current position, growing the stream (zero-filled) when
    // the position lies beyond its end; *written gets the bytes moved.
    virtual HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) = 0;
};

struct IStream : ISequentialStream {
    static constexpr IID iid = makeGuid("{0000000C-0000-0000-C000-000000000046}");
    // STG_E_INVALIDFUNCTION for a position before 0 or an unknown origin.
    virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) = 0;
    virtual HRESULT SetSize(uint64_t size) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flag) = 0;
};

struct IStorage : IUnknown {
    static constexpr IID iid = makeGuid("{0000000B-0000-0000-C000-000000000046}");
    // Without STGM_CREATE an existing element answers STG_E_FILEALREADYEXISTS;
    // with it the element is replaced by an empty stream.
    virtual HRESULT CreateStream(const Bstr& name, STGM mode, IStream** stream) = 0;
    // STG_E_FILENOTFOUND when there is no stream of that name.
    virtual HRESULT OpenStream(const Bstr& name, STGM mode, IStream** stream) = 0;
    virtual HRESULT CreateStorage(const Bstr& name, STGM mode, IStorage** storage) = 0;
    virtual HRESULT OpenStorage(const Bstr& name, STGM mode, IStorage** storage) = 0;
    virtual HRESULT DestroyElement(const Bstr& name) = 0;
    // The elements, in the order they were read or made.
    virtual HRESULT EnumElements(std::vector<STATSTG>* elements) = 0;
    virtual HRESULT Commit(uint32_t flags) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    virtual HRESULT Stat(STATSTG* stat, uint32_t flag) = 0;
};

// An object that keeps itself in a storage (the standard persistence
// protocol): InitNew and Load hold the storage they are given, Save writes
// into one (sameAsLoad: the held one), SaveCompleted moves to the storage
// just saved, HandsOffStorage lets go of what is held.
struct IPersist : IUnknown {
    static constexpr IID iid = makeGuid("{0000010C-0000-0000-C000-000000000046}");
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStorage : IPersist {
    static constexpr IID iid = makeGuid("{0000010A-0000-0000-C000-000000000046}");
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, bool sameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    virtual HRESULT HandsOffStorage() = 0;
};

// A new compound file. A null or empty name makes a storage in memory that
// is gone with its final release. A named one checks its folder at once
// (STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED); an existing file answers
// STG_E_FILEALREADYEXISTS unless STGM_CREATE is given, and one held by
// another opener STG_E_SHAREVIOLATION. The file is written at commit or
// final release. The mode must allow writing.
HRESULT StgCreateDocfile(const Bstr& name, STGM mode, uint32_t reserved, IStorage** storage);
// An existing compound file: STG_E_FILENOTFOUND, STG_E_PATHNOTFOUND,
// STG_E_ACCESSDENIED, STG_E_SHAREVIOLATION; STG_E_FILEALREADYEXISTS for a
// file that is not a compound file, STG_E_DOCFILECORRUPT for a damaged one.
HRESULT StgOpenStorage(const Bstr& name, STGM mode, IStorage** storage);
// A read-only storage over compound-file bytes (a copy is read at once).
HRESULT StgOpenStorageOnBytes(std::span<const uint8_t> bytes, IStorage** storage);
// The compound-file bytes of a storage's tree (its root, when given a sub-storage).
HRESULT StgSaveToBytes(IStorage* storage, std::vector<uint8_t>* bytes);

// The user type stream: written with the storage's class id, the user type
// in its ANSI and Unicode forms and the clipboard format (0: none).
HRESULT WriteFmtUserTypeStg(IStorage* storage, CLIPFORMAT format, const Bstr& userType);
// STG_E_FILENOTFOUND without the stream, STG_E_DOCFILECORRUPT when it is malformed.
HRESULT ReadFmtUserTypeStg(IStorage* storage, CLIPFORMAT* format, Bstr* userType);
