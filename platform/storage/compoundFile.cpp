// Compound-file bytes <-> the element tree, through libgsf (see
// compoundFile.h). libgsf's objects live only inside one call; glib's type
// system is initialised once per process.
#include "compoundFile.h"

#include <cstring>
#include <mutex>
#include <new>

#include <gsf/gsf.h>

#include "debugOutput.h"

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderBytes = 512;
constexpr size_t kReadChunk = 64 * 1024;

// libgsf reports what it finds wrong in a damaged file through glib's log;
// those lines go to the debugger output, not to standard error, and never
// abort (whatever G_DEBUG says).
void logToDebugOutput(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
    OutputDebugString(std::string(domain ? domain : "glib") + ": " + (message ? message : "") +
                      "\n");
}

void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK);
        for (const char* domain : {"libgsf:msole", "libgsf", static_cast<const char*>(nullptr)})
            g_log_set_handler(domain, levels, logToDebugOutput, nullptr);
        gsf_init();
    });
}

// Owns one reference of a GObject.
template <class T>
class GObjectRef {
  public:
    explicit GObjectRef(T* object = nullptr) : object_(object) {}
    ~GObjectRef() {
        if (object_)
            g_object_unref(object_);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_;
};

class TreeReader {
  public:
    explicit TreeReader(size_t fileBytes) : fileBytes_(fileBytes) {}

    HRESULT read(GsfInfile* storage, StorageElement* into, int depth) {
        if (depth > kMaxStorageDepth)
            return STG_E_DOCFILECORRUPT;
        const int count = gsf_infile_num_children(storage);
        if (count < 0)
            return STG_E_DOCFILECORRUPT;
        for (int i = 0; i < count; ++i) {
            if (++elements_ > kMaxStorageElements)
                return STG_E_DOCFILECORRUPT;
            const char* name = gsf_infile_name_by_index(storage, i);
            GObjectRef<GsfInput> child(gsf_infile_child_by_index(storage, i));
            if (!name || !child)
                return STG_E_DOCFILECORRUPT;
            auto element = std::make_shared<StorageElement>();
            element->name = name;
            const HRESULT hr = readChild(child.get(), element.get(), depth);
            if (FAILED(hr))
                return hr;
            into->children.push_back(std::move(element));
        }
        return S_OK;
    }

  private:
    HRESULT readChild(GsfInput* child, StorageElement* element, int depth) {
        if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
            element->isStorage = true;
            uint8_t clsid[16] = {};
            if (GSF_IS_INFILE_MSOLE(child) &&
                gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child), clsid))
                element->clsid = clsidFromBytes(clsid);
            return read(GSF_INFILE(child), element, depth + 1);
        }
        // A stream: its bytes cannot outnumber the file's, whatever its entry says.
        const gsf_off_t size = gsf_input_size(child);
        if (size < 0 || static_cast<uint64_t>(size) > fileBytes_)
            return STG_E_DOCFILECORRUPT;
        element->data.reserve(static_cast<size_t>(size));
        for (gsf_off_t left = size; left > 0;) {
            const size_t chunk = static_cast<size_t>(std::min<gsf_off_t>(left, kReadChunk));
            const guint8* bytes = gsf_input_read(child, chunk, nullptr);
            if (!bytes)
                return STG_E_DOCFILECORRUPT;
            element->data.insert(element->data.end(), bytes, bytes + chunk);
            left -= static_cast<gsf_off_t>(chunk);
        }
        return S_OK;
    }

    size_t fileBytes_;
    size_t elements_ = 0;
};

HRESULT writeChildren(GsfOutfile* storage, const StorageElement& element) {
    // The class id of `element` itself is its parent's business.
    for (const auto& child : element.children) {
        GObjectRef<GsfOutput> out(
            gsf_outfile_new_child(storage, child->name.c_str(), child->isStorage ? TRUE : FALSE));
        if (!out)
            return STG_E_CANTSAVE;
        if (child->isStorage) {
            if (child->clsid != GUID_NULL) {
                uint8_t clsid[16];
                clsidToBytes(child->clsid, clsid);
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(out.get()), clsid);
            }
            const HRESULT hr = writeChildren(GSF_OUTFILE(out.get()), *child);
            if (FAILED(hr))
                return hr;
        } else if (!child->data.empty() &&
                   !gsf_output_write(out.get(), child->data.size(), child->data.data())) {
            return STG_E_CANTSAVE;
        }
        if (!gsf_output_close(out.get()))
            return STG_E_CANTSAVE;
    }
    return S_OK;
}

} // namespace

void clsidToBytes(REFCLSID clsid, uint8_t bytes[16]) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(clsid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<uint8_t>(clsid.Data2 >> (8 * i));
        bytes[6 + i] = static_cast<uint8_t>(clsid.Data3 >> (8 * i));
    }
    std::memcpy(bytes + 8, clsid.Data4, 8);
}

CLSID clsidFromBytes(const uint8_t bytes[16]) {
    CLSID clsid;
    for (int i = 0; i < 4; ++i)
        clsid.Data1 |= uint32_t{bytes[i]} << (8 * i);
    clsid.Data2 = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
    clsid.Data3 = static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
    std::memcpy(clsid.Data4, bytes + 8, 8);
    return clsid;
}

HRESULT readCompoundFile(std::span<const uint8_t> bytes, StorageElement* root) {
    if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return STG_E_FILEALREADYEXISTS;
    initialiseLibrary();
    try {
        GObjectRef<GsfInput> input(
            gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
        if (!input)
            return E_OUTOFMEMORY;
        GError* error = nullptr;
        GObjectRef<GsfInfile> file(gsf_infile_msole_new(input.get(), &error));
        if (error)
            g_error_free(error);
        if (!file)
            return STG_E_DOCFILECORRUPT;
        StorageElement tree;
        tree.isStorage = true;
        uint8_t clsid[16] = {};
        if (gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(file.get()), clsid))
            root->clsid = clsidFromBytes(clsid);
        const HRESULT hr = TreeReader(bytes.size()).read(file.get(), &tree, 0);
        if (FAILED(hr))
            return hr;
        root->children = std::move(tree.children);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT writeCompoundFile(const StorageElement& root, std::vector<uint8_t>* bytes) {
    initialiseLibrary();
    try {
        GObjectRef<GsfOutput> memory(gsf_output_memory_new());
        if (!memory)
            return E_OUTOFMEMORY;
        HRESULT hr = S_OK;
        {
            GObjectRef<GsfOutfile> file(gsf_outfile_msole_new(memory.get()));
            if (!file)
                return STG_E_CANTSAVE;
            if (root.clsid != GUID_NULL) {
                uint8_t clsid[16];
                clsidToBytes(root.clsid, clsid);
                gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(file.get()), clsid);
            }
            hr = writeChildren(file.get(), root);
            if (!gsf_output_close(GSF_OUTPUT(file.get())) && SUCCEEDED(hr))
                hr = STG_E_CANTSAVE;
        }
        if (FAILED(hr))
            return hr;
        const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory.get()));
        const gsf_off_t size = gsf_output_size(memory.get());
        if (!data || size < 0)
            return STG_E_CANTSAVE;
        bytes->assign(data, data + size);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
