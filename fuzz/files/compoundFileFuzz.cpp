// Damaged compound files: whatever the bytes, opening them answers an error
// or a storage whose every element can be read, and such a storage written
// out again reads back as the same tree. The first byte chooses raw bytes or
// a method file of ours (user type, a small and a large stream, a
// sub-storage) damaged by the rest: byte flips at chosen offsets, then a cut.
#include <cstdint>
#include <string>
#include <vector>

#include "comPtr.h"
#include "structuredStorage.h"

// libgsf 1.14.50 (Debian 12) loses a directory entry of some damaged
// directories inside gsf_infile_msole_new (the entry and its name, taken
// with g_new0 and g_malloc): a leak of the library's, not of the code under
// test, which releases every object the library hands it and allocates
// nothing through glib itself. glib keeps no frame pointers, so such a
// leak's stack ends in glib's allocator and cannot name its caller: leaks of
// memory that glib allocated are suppressed here, every other leak is still
// a finding.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n";
}

namespace {

constexpr STGM kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr STGM kRead = STGM_SHARE_EXCLUSIVE | STGM_READ;

void put(IStorage* storage, const char* name, size_t size) {
    ComPtr<IStream> stream;
    storage->CreateStream(name, kCreate, stream.put());
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    stream->Write(bytes.data(), static_cast<uint32_t>(size), nullptr);
}

const std::vector<uint8_t>& methodFile() {
    static const std::vector<uint8_t> bytes = [] {
        ComPtr<IStorage> storage;
        StgCreateDocfile(Bstr(), kCreate, 0, storage.put());
        WriteFmtUserTypeStg(storage.get(), 0, "QvlMSMethod0.0");
        put(storage.get(), "MSMETHOD", 300);
        put(storage.get(), "MSTUNE", 5000);
        ComPtr<IStorage> sub;
        storage->CreateStorage("Sub", kCreate, sub.put());
        put(sub.get(), "Inner", 40);
        std::vector<uint8_t> out;
        StgSaveToBytes(storage.get(), &out);
        return out;
    }();
    return bytes;
}

// Every element of a storage, streams read whole, as one text.
std::string describe(IStorage* storage, int depth) {
    std::vector<STATSTG> elements;
    if (FAILED(storage->EnumElements(&elements)))
        __builtin_trap();
    std::string out;
    for (const STATSTG& e : elements) {
        out += std::to_string(depth) + e.name.str() + ":";
        if (e.type == STGTY_STORAGE) {
            ComPtr<IStorage> sub;
            if (FAILED(storage->OpenStorage(e.name, kRead, sub.put())))
                continue; // a name that only differs in case from an earlier one
            out += "{" + describe(sub.get(), depth + 1) + "}";
        } else {
            ComPtr<IStream> stream;
            if (FAILED(storage->OpenStream(e.name, kRead, stream.put())))
                continue;
            std::string bytes(e.size, '\0');
            uint32_t read = 0;
            if (FAILED(stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read)) ||
                read != e.size)
                __builtin_trap();
            out += bytes;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::vector<uint8_t> file;
    if (data[0] & 1) {
        file.assign(data + 1, data + size);
    } else {
        file = methodFile();
        size_t i = 1;
        for (; i + 3 <= size && i < 1 + 3 * 16; i += 3) {
            const size_t at = (size_t{data[i]} << 8 | data[i + 1]) % file.size();
            file[at] ^= data[i + 2];
        }
        if (i < size && (data[i] & 0x80))
            file.resize(file.size() * (data[i] & 0x7F) / 128);
    }

    ComPtr<IStorage> storage;
    if (FAILED(StgOpenStorageOnBytes(file, storage.put())))
        return 0;
    const std::string tree = describe(storage.get(), 0);
    CLIPFORMAT format = 0;
    Bstr userType;
    ReadFmtUserTypeStg(storage.get(), &format, &userType);

    std::vector<uint8_t> again;
    if (FAILED(StgSaveToBytes(storage.get(), &again)))
        return 0; // names libgsf will not write (a damaged file may hold any)
    ComPtr<IStorage> reread;
    if (FAILED(StgOpenStorageOnBytes(again, reread.put())) || describe(reread.get(), 0) != tree)
        __builtin_trap();
    return 0;
}
