// Files exchanged with libgsf's own reader and writer, as any other compound
// file tool would see them.
#include <gtest/gtest.h>

#include <gsf/gsf.h>

#include "comPtr.h"
#include "structuredStorage.h"
#include "tempFolder.h"

namespace {

constexpr STGM kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr STGM kRead = STGM_SHARE_EXCLUSIVE | STGM_READ;

std::string pattern(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return bytes;
}

void write(IStorage* storage, const char* name, const std::string& bytes) {
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name, kCreate, stream.put()), S_OK);
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), S_OK);
}

std::string read(IStorage* storage, const char* name) {
    ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, kRead, stream.put())))
        return "<missing>";
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(stat.size, '\0');
    uint32_t moved = 0;
    stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &moved);
    return bytes.substr(0, moved);
}

std::string gsfRead(GsfInput* input) {
    const gsf_off_t size = gsf_input_size(input);
    const guint8* bytes = gsf_input_read(input, static_cast<size_t>(size), nullptr);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size))
                 : "<unreadable>";
}

std::string gsfChild(GsfInfile* storage, const char* name) {
    GsfInput* child = gsf_infile_child_by_name(storage, name);
    if (!child)
        return "<missing>";
    std::string bytes = gsfRead(child);
    g_object_unref(child);
    return bytes;
}

TEST(LibgsfInterop, LibgsfReadsTheFilesWeWrite) {
    TempFolder folder;
    const std::string path = folder.file("method.m");
    const std::string small = pattern(100, 1);
    const std::string large = pattern(100'000, 2);
    {
        ComPtr<IStorage> storage;
        ASSERT_EQ(StgCreateDocfile(path, kCreate, 0, storage.put()), S_OK);
        ASSERT_EQ(WriteFmtUserTypeStg(storage.get(), 0, "QvlMSMethod0.0"), S_OK);
        write(storage.get(), "MSMETHOD", small);
        write(storage.get(), "Large", large);
        ComPtr<IStorage> sub;
        ASSERT_EQ(storage->CreateStorage("Sub", kCreate, sub.put()), S_OK);
        write(sub.get(), "Inner", "inner bytes");
    }

    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    ASSERT_NE(input, nullptr);
    GsfInfile* file = gsf_infile_msole_new(input, &error);
    ASSERT_NE(file, nullptr) << (error ? error->message : "");
    std::set<std::string> names;
    for (int i = 0; i < gsf_infile_num_children(file); ++i)
        names.insert(gsf_infile_name_by_index(file, i));
    EXPECT_EQ(names, (std::set<std::string>{kCompObjStreamName, "MSMETHOD", "Large", "Sub"}));
    EXPECT_EQ(gsfChild(file, "MSMETHOD"), small);
    EXPECT_EQ(gsfChild(file, "Large"), large);
    EXPECT_NE(gsfChild(file, kCompObjStreamName).find("QvlMSMethod0.0"), std::string::npos);
    GsfInput* sub = gsf_infile_child_by_name(file, "Sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(GSF_IS_INFILE(sub));
    EXPECT_EQ(gsfChild(GSF_INFILE(sub), "Inner"), "inner bytes");
    g_object_unref(sub);
    g_object_unref(file);
    g_object_unref(input);
}

TEST(LibgsfInterop, WeReadTheFilesLibgsfWrites) {
    TempFolder folder;
    const std::string path = folder.file("foreign.cf");
    const std::string small = pattern(3000, 3);
    const std::string large = pattern(70'000, 4);
    {
        GError* error = nullptr;
        GsfOutput* output = gsf_output_stdio_new(path.c_str(), &error);
        ASSERT_NE(output, nullptr);
        GsfOutfile* file = gsf_outfile_msole_new(output);
        auto stream = [](GsfOutfile* parent, const char* name, const std::string& bytes) {
            GsfOutput* child = gsf_outfile_new_child(parent, name, FALSE);
            gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
            gsf_output_close(child);
            g_object_unref(child);
        };
        stream(file, "Small", small);
        stream(file, "Large", large);
        stream(file, "Empty", "");
        GsfOutput* sub = gsf_outfile_new_child(file, "Storage", TRUE);
        stream(GSF_OUTFILE(sub), "Nested", large.substr(0, 4097));
        gsf_output_close(sub);
        g_object_unref(sub);
        gsf_output_close(GSF_OUTPUT(file));
        g_object_unref(file);
        g_object_unref(output);
    }

    ComPtr<IStorage> storage;
    ASSERT_EQ(StgOpenStorage(path, kRead, storage.put()), S_OK);
    std::vector<STATSTG> elements;
    ASSERT_EQ(storage->EnumElements(&elements), S_OK);
    std::set<std::string> names;
    for (const STATSTG& e : elements)
        names.insert(e.name.str());
    EXPECT_EQ(names, (std::set<std::string>{"Small", "Large", "Empty", "Storage"}));
    EXPECT_EQ(read(storage.get(), "Small"), small);
    EXPECT_EQ(read(storage.get(), "Large"), large);
    EXPECT_EQ(read(storage.get(), "Empty"), "");
    ComPtr<IStorage> sub;
    ASSERT_EQ(storage->OpenStorage("Storage", kRead, sub.put()), S_OK);
    EXPECT_EQ(read(sub.get(), "Nested"), large.substr(0, 4097));
}

} // namespace
