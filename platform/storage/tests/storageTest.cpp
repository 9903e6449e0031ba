#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "comPtr.h"
#include "storageObjects.h"
#include "structuredStorage.h"
#include "tempFolder.h"

namespace {

constexpr STGM kCreateStream = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE; // 0x1012
constexpr STGM kOpenStream = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;                 // 0x12
constexpr STGM kCreateFile = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr STGM kOpenExclusive = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr STGM kOpenReading = STGM_SHARE_DENY_WRITE | STGM_READ;

ComPtr<IStorage> memoryStorage() {
    ComPtr<IStorage> storage;
    EXPECT_EQ(StgCreateDocfile(Bstr(), kCreateFile, 0, storage.put()), S_OK);
    return storage;
}

void writeStream(IStorage* storage, const char* name, const std::string& bytes) {
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, kCreateStream, stream.put()), S_OK) << name;
    uint32_t written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
}

std::string readStream(IStorage* storage, const char* name) {
    ComPtr<IStream> stream;
    const HRESULT hr = storage->OpenStream(name, kOpenStream & ~STGM_READWRITE, stream.put());
    if (FAILED(hr))
        return "failed " + hresultHex(hr);
    std::string bytes(1 << 20, '\0');
    uint32_t read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read), S_OK);
    bytes.resize(read);
    return bytes;
}

// A method file as the method object writes it: user type and one stream.
void writeMethodFile(const std::string& path, const std::string& content) {
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(path, kCreateFile, 0, storage.put()), S_OK);
    ASSERT_EQ(WriteFmtUserTypeStg(storage.get(), 0, "QvlMSMethod0.0"), S_OK);
    writeStream(storage.get(), "MSMETHOD", content);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Storage, StreamsMoveBytesAndReportHowMany) {
    ComPtr<IStorage> storage = memoryStorage();
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream("MSMETHOD", kCreateStream, stream.put()), S_OK);

    uint32_t moved = 99;
    ASSERT_EQ(stream->Write("abcdef", 6, &moved), S_OK);
    EXPECT_EQ(moved, 6u);
    uint64_t at = 0;
    ASSERT_EQ(stream->Seek(2, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at, 2u);
    char buffer[16] = {};
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &moved), S_OK);
    EXPECT_EQ(moved, 4u) << "a read at the end moves what is left, still S_OK";
    EXPECT_EQ(std::string(buffer, moved), "cdef");
    ASSERT_EQ(stream->Read(buffer, sizeof buffer, &moved), S_OK);
    EXPECT_EQ(moved, 0u);

    // Writing beyond the end fills the gap with zeros.
    ASSERT_EQ(stream->Seek(2, STREAM_SEEK_END, &at), S_OK);
    ASSERT_EQ(stream->Write("z", 1, &moved), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.size, 9u);
    EXPECT_EQ(stat.type, STGTY_STREAM);
    EXPECT_EQ(stat.name.str(), "MSMETHOD");
    EXPECT_EQ(stat.mode, kCreateStream);
    ASSERT_EQ(stream->Seek(-3, STREAM_SEEK_CUR, &at), S_OK);
    ASSERT_EQ(stream->Read(buffer, 3, &moved), S_OK);
    EXPECT_EQ(std::string(buffer, 3), std::string("\0\0z", 3));

    EXPECT_EQ(stream->Seek(-10, STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(0, 7, &at), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(stream->SetSize(3), S_OK);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.size, 3u);
    EXPECT_TRUE(stat.name.isNull());
    EXPECT_EQ(stream->Seek(int64_t{1} << 40, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
}

TEST(Storage, ElementsAreNamedOnceAndFoundWithoutCase) {
    ComPtr<IStorage> storage = memoryStorage();
    writeStream(storage.get(), "MSMETHOD", "one");
    EXPECT_EQ(readStream(storage.get(), "msmethod"), "one");

    ComPtr<IStream> stream;
    EXPECT_EQ(storage->CreateStream("MSMethod", kCreateStream & ~STGM_CREATE, stream.put()),
              STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(storage->OpenStream("MSTUNE", kOpenStream, stream.put()), STG_E_FILENOTFOUND);
    EXPECT_EQ(storage->OpenStream("MSMETHOD", STGM_READWRITE | STGM_SHARE_DENY_WRITE, stream.put()),
              STG_E_INVALIDFLAG)
        << "streams open share-exclusive";

    const char* badNames[] = {"", "a/b", "a\\b", "a:b", "a!b", "12345678901234567890123456789012"};
    for (const char* name : badNames)
        EXPECT_EQ(storage->CreateStream(name, kCreateStream, stream.put()), STG_E_INVALIDNAME)
            << "'" << name << "'";

    // An open stream is open once; STGM_CREATE cannot replace it meanwhile.
    ComPtr<IStream> open;
    ASSERT_EQ(storage->OpenStream("MSMETHOD", kOpenStream, open.put()), S_OK);
    EXPECT_EQ(storage->OpenStream("MSMETHOD", kOpenStream, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->CreateStream("MSMETHOD", kCreateStream, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->DestroyElement("MSMETHOD"), STG_E_ACCESSDENIED);
    open = nullptr;
    writeStream(storage.get(), "MSMETHOD", "");
    EXPECT_EQ(readStream(storage.get(), "MSMETHOD"), "") << "STGM_CREATE replaces";

    ComPtr<IStorage> sub;
    ASSERT_EQ(storage->CreateStorage("Sub", kCreateStream, sub.put()), S_OK);
    writeStream(sub.get(), "Inner", "deep");
    EXPECT_EQ(storage->OpenStream("Sub", kOpenStream, stream.put()), STG_E_FILENOTFOUND)
        << "a storage is no stream";
    std::vector<STATSTG> elements;
    ASSERT_EQ(storage->EnumElements(&elements), S_OK);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].name.str(), "MSMETHOD");
    EXPECT_EQ(elements[1].name.str(), "Sub");
    EXPECT_EQ(elements[1].type, STGTY_STORAGE);
    ASSERT_EQ(storage->DestroyElement("sub"), S_OK);
    EXPECT_EQ(storage->DestroyElement("Sub"), STG_E_FILENOTFOUND);
}

TEST(Storage, AFileIsWrittenAtReleaseAndReadBackWithItsUserType) {
    TempFolder folder;
    const std::string path = folder.file("method.m");
    writeMethodFile(path, "header and values");
    EXPECT_EQ(fileBytes(path).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");

    ComPtr<IStorage> storage;
    ASSERT_EQ(StgOpenStorage(path, kOpenReading, storage.put()), S_OK);
    EXPECT_EQ(readStream(storage.get(), "MSMETHOD"), "header and values");
    CLIPFORMAT format = 99;
    Bstr userType;
    ASSERT_EQ(ReadFmtUserTypeStg(storage.get(), &format, &userType), S_OK);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(userType.str(), "QvlMSMethod0.0");
    STATSTG stat;
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.name.str(), path);
    EXPECT_EQ(stat.clsid, GUID_NULL) << "no root class id";

    // Read-only: nothing can be written through it.
    ComPtr<IStream> stream;
    EXPECT_EQ(storage->CreateStream("MSTUNE", kCreateStream, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->OpenStream("MSMETHOD", kOpenStream, stream.put()), STG_E_ACCESSDENIED);
    ASSERT_EQ(storage->OpenStream("MSMETHOD", STGM_SHARE_EXCLUSIVE, stream.put()), S_OK);
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
}

TEST(Storage, TheUserTypeStreamHasThePublishedLayout) {
    ComPtr<IStorage> storage = memoryStorage();
    ASSERT_EQ(WriteFmtUserTypeStg(storage.get(), 0, "QvlMSMethod0.0"), S_OK);
    const std::string bytes = readStream(storage.get(), kCompObjStreamName);
    const std::string expected =
        std::string("\x01\x00\xFE\xFF\x03\x0A\x00\x00\xFF\xFF\xFF\xFF", 12) +
        std::string(16, '\0') +                               // class id
        std::string("\x0F\x00\x00\x00QvlMSMethod0.0\0", 19) + // ANSI user type
        std::string(4, '\0') + std::string(4, '\0') +         // clipboard, reserved
        std::string("\xF4\x39\xB2\x71\x0F\x00\x00\x00", 8) +  // marker, count
        std::string("Q\0v\0l\0M\0S\0M\0e\0t\0h\0o\0d\0\x30\0.\0\x30\0\0\0", 30) +
        std::string(4, '\0') + std::string(4, '\0');
    EXPECT_EQ(bytes, expected);

    // A stream cut anywhere is refused, never read beyond its end.
    for (size_t cut = 0; cut + 1 < expected.size(); ++cut) {
        if (cut == 55) // whole, without the Unicode part
            continue;
        ComPtr<IStorage> damaged = memoryStorage();
        writeStream(damaged.get(), kCompObjStreamName, expected.substr(0, cut));
        Bstr userType;
        EXPECT_EQ(ReadFmtUserTypeStg(damaged.get(), nullptr, &userType), STG_E_DOCFILECORRUPT)
            << "cut at " << cut;
    }
    Bstr userType;
    EXPECT_EQ(ReadFmtUserTypeStg(memoryStorage().get(), nullptr, &userType), STG_E_FILENOTFOUND);
}

TEST(Storage, CommitWritesAtOnceAndTheLockKeepsOthersOut) {
    TempFolder folder;
    const std::string path = folder.file("tune.t");
    ComPtr<IStorage> writer;
    ASSERT_EQ(StgCreateDocfile(path, kCreateFile, 0, writer.put()), S_OK);
    writeStream(writer.get(), "MSTUNE", "banks");
    EXPECT_FALSE(std::filesystem::exists(path)) << "written at commit or release";
    ASSERT_EQ(writer->Commit(STGC_DEFAULT), S_OK);
    ASSERT_TRUE(std::filesystem::exists(path));

    ComPtr<IStorage> other;
    EXPECT_EQ(StgOpenStorage(path, kOpenReading, other.put()), STG_E_SHAREVIOLATION)
        << "the lock moved to the file the commit made";
    EXPECT_EQ(StgCreateDocfile(path, kCreateFile, 0, other.put()), STG_E_SHAREVIOLATION);
    writer = nullptr;

    // Readers that deny writing share the file; a writer is kept out.
    ComPtr<IStorage> reader1, reader2;
    ASSERT_EQ(StgOpenStorage(path, kOpenReading, reader1.put()), S_OK);
    ASSERT_EQ(StgOpenStorage(path, kOpenReading, reader2.put()), S_OK);
    EXPECT_EQ(readStream(reader2.get(), "MSTUNE"), "banks");
    EXPECT_EQ(StgOpenStorage(path, kOpenExclusive, other.put()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgOpenStorage(path, STGM_READWRITE | STGM_SHARE_DENY_NONE, other.put()),
              STG_E_INVALIDFLAG);
}

TEST(Storage, AReadWriteOpenWritesBackEverythingItRead) {
    TempFolder folder;
    const std::string path = folder.file("calibration.c");
    {
        ComPtr<IStorage> storage;
        ASSERT_EQ(StgCreateDocfile(path, kCreateFile, 0, storage.put()), S_OK);
        writeStream(storage.get(), "MSCALIBRATION", "old");
        ComPtr<IStorage> sub;
        ASSERT_EQ(storage->CreateStorage("History", kCreateStream, sub.put()), S_OK);
        ASSERT_EQ(sub->SetClass(makeGuid("{12345678-9ABC-DEF0-1122-334455667788}")), S_OK);
        writeStream(sub.get(), "First", std::string(5000, 'h'));
    }
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        ComPtr<IStorage> storage;
        ASSERT_EQ(StgOpenStorage(path, kOpenExclusive, storage.put()), S_OK);
        writeStream(storage.get(), "MSCALIBRATION", "new");
    }
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgOpenStorage(path, kOpenReading, storage.put()), S_OK);
    EXPECT_EQ(readStream(storage.get(), "MSCALIBRATION"), "new");
    ComPtr<IStorage> sub;
    ASSERT_EQ(storage->OpenStorage("History", STGM_READ | STGM_SHARE_EXCLUSIVE, sub.put()), S_OK);
    EXPECT_EQ(readStream(sub.get(), "First"), std::string(5000, 'h'));
    STATSTG stat;
    ASSERT_EQ(sub->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.clsid, makeGuid("{12345678-9ABC-DEF0-1122-334455667788}"));
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the rewritten file keeps its permissions";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

TEST(Storage, OpeningAndCreatingFailWithTheirOwnErrors) {
    TempFolder folder;
    const std::string method = folder.file("good.m");
    writeMethodFile(method, std::string(3000, 'v'));
    const std::string whole = fileBytes(method);
    writeWholeFile(folder.file("text.m"), "This is no compound file.\r\n");
    writeWholeFile(folder.file("empty.m"), "");
    writeWholeFile(folder.file("truncated.m"), whole.substr(0, whole.size() / 2));
    writeWholeFile(folder.file("header-only.m"), whole.substr(0, 512));
    ComPtr<IStorage> holder;
    ASSERT_EQ(StgOpenStorage(method, kOpenExclusive, holder.put()), S_OK);

    const struct {
        const char* name;
        std::string path;
        HRESULT expected;
    } opens[] = {
        {"missing file", folder.file("missing.m"), STG_E_FILENOTFOUND},
        {"missing folder", folder.file("nowhere/x.m"), STG_E_PATHNOTFOUND},
        {"a folder", folder.path().string(), STG_E_ACCESSDENIED},
        {"second exclusive opener", method, STG_E_SHAREVIOLATION},
        {"a text file", folder.file("text.m"), STG_E_FILEALREADYEXISTS},
        {"an empty file", folder.file("empty.m"), STG_E_FILEALREADYEXISTS},
        {"a truncated file", folder.file("truncated.m"), STG_E_DOCFILECORRUPT},
        {"only the header", folder.file("header-only.m"), STG_E_DOCFILECORRUPT},
    };
    for (const auto& c : opens) {
        ComPtr<IStorage> storage;
        EXPECT_EQ(hresultHex(StgOpenStorage(c.path, kOpenExclusive, storage.put())),
                  hresultHex(c.expected))
            << c.name;
        EXPECT_FALSE(storage) << c.name;
    }

    // A folder that refuses new files: a read-only one, or (for root, whom
    // permissions do not stop) one of the kernel's own.
    std::string readOnly = folder.file("readonly");
    std::filesystem::create_directory(readOnly);
    ::chmod(readOnly.c_str(), 0555);
    if (geteuid() == 0)
        readOnly = "/sys";
    const struct {
        const char* name;
        std::string path;
        STGM mode;
        HRESULT expected;
    } creates[] = {
        {"missing folder", folder.file("nowhere/x.m"), kCreateFile, STG_E_PATHNOTFOUND},
        {"read-only folder", readOnly + "/x.m", kCreateFile, STG_E_ACCESSDENIED},
        {"existing file without STGM_CREATE", folder.file("text.m"), kCreateFile & ~STGM_CREATE,
         STG_E_FILEALREADYEXISTS},
        {"held file", method, kCreateFile, STG_E_SHAREVIOLATION},
        {"read-only mode", folder.file("new.m"), STGM_CREATE | STGM_SHARE_EXCLUSIVE,
         STG_E_INVALIDFLAG},
    };
    for (const auto& c : creates) {
        if (c.path.starts_with("/sys") && !std::filesystem::is_directory("/sys"))
            continue;
        ComPtr<IStorage> storage;
        EXPECT_EQ(hresultHex(StgCreateDocfile(c.path, c.mode, 0, storage.put())),
                  hresultHex(c.expected))
            << c.name;
    }
    ::chmod(readOnly.c_str(), 0755);
}

TEST(Storage, AWriterKilledBeforeReleaseLeavesTheEarlierFile) {
    TempFolder folder;
    const std::string path = folder.file("method.m");
    writeMethodFile(path, "the earlier method");
    const std::string before = fileBytes(path);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ComPtr<IStorage> storage;
        if (FAILED(StgOpenStorage(path, kOpenExclusive, storage.put())))
            _exit(2);
        ComPtr<IStream> stream;
        storage->CreateStream("MSMETHOD", kCreateStream, stream.put());
        stream->Write("half a new method", 17, nullptr);
        ::kill(getpid(), SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer did not get as far as writing";
    EXPECT_EQ(fileBytes(path), before);
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgOpenStorage(path, kOpenReading, storage.put()), S_OK)
        << "the lock went with the killed writer";
    EXPECT_EQ(readStream(storage.get(), "MSMETHOD"), "the earlier method");
}

TEST(Storage, ObjectsOfAReleasedRootAreReverted) {
    ComPtr<IStorage> root = memoryStorage();
    ComPtr<IStream> stream;
    ASSERT_EQ(root->CreateStream("MSMETHOD", kCreateStream, stream.put()), S_OK);
    ComPtr<IStorage> sub;
    ASSERT_EQ(root->CreateStorage("Sub", kCreateStream, sub.put()), S_OK);
    root = nullptr;
    EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_REVERTED);
    char c;
    EXPECT_EQ(stream->Read(&c, 1, nullptr), STG_E_REVERTED);
    std::vector<STATSTG> elements;
    EXPECT_EQ(sub->EnumElements(&elements), STG_E_REVERTED);
}

TEST(Storage, FileSystemErrorsMapToStorageErrors) {
    const struct {
        int error;
        HRESULT expected;
    } cases[] = {
        {ENOSPC, STG_E_MEDIUMFULL},          {EDQUOT, STG_E_MEDIUMFULL},
        {EACCES, STG_E_ACCESSDENIED},        {EROFS, STG_E_ACCESSDENIED},
        {ENOENT, STG_E_FILENOTFOUND},        {ENOTDIR, STG_E_PATHNOTFOUND},
        {EWOULDBLOCK, STG_E_SHAREVIOLATION}, {EXDEV, STG_E_CANTSAVE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storageErrorFromErrno(c.error), c.expected) << c.error;
}

} // namespace
