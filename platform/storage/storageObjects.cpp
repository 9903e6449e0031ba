// Storage and stream objects over a document's element tree (see
// storageObjects.h). All access to the tree, the positions and the flags goes
// through the document's mutex.
#include "storageObjects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "asciiText.h"
#include "debugOutput.h"
#include "utf16.h"

namespace {

constexpr size_t kMaxNameUnits = 31;

bool validName(const Bstr& name) {
    if (name.empty() || utf16Length(name.str()) > kMaxNameUnits)
        return false;
    return name.str().find_first_of("/\\:!") == std::string::npos;
}

bool wantsWrite(STGM mode) {
    return (mode & kAccessMask) != STGM_READ;
}

// Elements and streams are opened share-exclusive, as compound files demand.
bool exclusiveShare(STGM mode) {
    return (mode & kShareMask) == STGM_SHARE_EXCLUSIVE;
}

using ElementList = std::vector<std::shared_ptr<StorageElement>>;

ElementList::iterator findChild(StorageElement& storage, const Bstr& name) {
    return std::find_if(storage.children.begin(), storage.children.end(), [&](const auto& child) {
        return equalsIgnoringAsciiCase(child->name, name.str());
    });
}

STATSTG statOf(const StorageElement& element, const std::string& name, STGM mode, uint32_t flag) {
    STATSTG stat;
    if (flag != STATFLAG_NONAME)
        stat.name = Bstr(name);
    stat.type = element.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    stat.size = element.isStorage ? 0 : element.data.size();
    stat.mode = mode;
    stat.clsid = element.clsid;
    return stat;
}

// Stat of an element under its document's mutex. The names are fixed when
// an element or a document is made, so the caller may pick one without it.
HRESULT statUnderLock(StorageDocument& document, const StorageElement& element,
                      const std::string& name, STGM mode, uint32_t flag, STATSTG* stat) {
    if (!stat)
        return STG_E_INVALIDPOINTER;
    std::lock_guard lock(document.mutex);
    if (document.reverted)
        return STG_E_REVERTED;
    *stat = statOf(element, name, mode, flag);
    return S_OK;
}

class CStreamObject : public ComObjectRoot, public IStream {
  public:
    using Interfaces = ComInterfaces<ComInterface<IStream>, ComInterface<ISequentialStream>>;

    CStreamObject(std::shared_ptr<StorageDocument> document,
                  std::shared_ptr<StorageElement> element, STGM mode)
        : document_(std::move(document)), element_(std::move(element)), mode_(mode) {
        ++element_->openStreams; // the opener holds the document's mutex
    }
    ~CStreamObject() override {
        std::lock_guard lock(document_->mutex);
        --element_->openStreams;
    }

    HRESULT Read(void* buffer, uint32_t size, uint32_t* read) override {
        if (read)
            *read = 0;
        if (!buffer && size > 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(document_->mutex);
        if (document_->reverted)
            return STG_E_REVERTED;
        const std::vector<uint8_t>& data = element_->data;
        const uint64_t available = position_ < data.size() ? data.size() - position_ : 0;
        const uint32_t moved = static_cast<uint32_t>(std::min<uint64_t>(size, available));
        if (moved > 0)
            std::memcpy(buffer, data.data() + position_, moved);
        position_ += moved;
        if (read)
            *read = moved;
        return S_OK;
    }

    HRESULT Write(const void* buffer, uint32_t size, uint32_t* written) override {
        if (written)
            *written = 0;
        if (!buffer && size > 0)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(document_->mutex);
        if (document_->reverted)
            return STG_E_REVERTED;
        if (!wantsWrite(mode_))
            return STG_E_ACCESSDENIED;
        if (position_ + size > kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        std::vector<uint8_t>& data = element_->data;
        try {
            if (position_ + size > data.size())
                data.resize(static_cast<size_t>(position_ + size));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (size > 0)
            std::memcpy(data.data() + position_, buffer, size);
        position_ += size;
        document_->dirty = true;
        if (written)
            *written = size;
        return S_OK;
    }

    HRESULT Seek(int64_t move, uint32_t origin, uint64_t* newPosition) override {
        std::lock_guard lock(document_->mutex);
        if (document_->reverted)
            return STG_E_REVERTED;
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<int64_t>(position_);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<int64_t>(element_->data.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        // Both terms lie within +-2^63 only when the move does; test before adding.
        if ((move > 0 && move > static_cast<int64_t>(kMaxStreamBytes) - base) ||
            (move < 0 && move < -base))
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(base + move);
        if (newPosition)
            *newPosition = position_;
        return S_OK;
    }

    HRESULT SetSize(uint64_t size) override {
        std::lock_guard lock(document_->mutex);
        if (document_->reverted)
            return STG_E_REVERTED;
        if (!wantsWrite(mode_))
            return STG_E_ACCESSDENIED;
        if (size > kMaxStreamBytes)
            return STG_E_MEDIUMFULL;
        try {
            element_->data.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        document_->dirty = true;
        return S_OK;
    }

    HRESULT Commit(uint32_t) override {
        std::lock_guard lock(document_->mutex);
        return document_->reverted ? STG_E_REVERTED : S_OK;
    }

    HRESULT Stat(STATSTG* stat, uint32_t flag) override {
        return statUnderLock(*document_, *element_, element_->name, mode_, flag, stat);
    }

  private:
    std::shared_ptr<StorageDocument> document_;
    std::shared_ptr<StorageElement> element_;
    STGM mode_;
    uint64_t position_ = 0; // guarded by the document's mutex
};

class CStorageObject : public ComObjectRoot, public IStorage {
  public:
    using Interfaces = ComInterfaces<ComInterface<IStorage>>;

    CStorageObject(std::shared_ptr<StorageDocument> document,
                   std::shared_ptr<StorageElement> element, STGM mode, bool root)
        : document_(std::move(document)), element_(std::move(element)), mode_(mode), root_(root) {}

    ~CStorageObject() override {
        if (!root_)
            return;
        std::lock_guard lock(document_->mutex);
        if (document_->writable && document_->dirty && !document_->path.empty()) {
            const HRESULT hr = writeDocumentFile(*document_);
            if (FAILED(hr))
                OutputDebugString("StorageDocument: writing \"" + document_->path +
                                  "\" at its release failed: " + hresultHex(hr) + "\n");
        }
        document_->reverted = true;
        document_->lock = FileLock();
    }

    HRESULT CreateStream(const Bstr& name, STGM mode, IStream** stream) override {
        return createElement(name, mode, false, reinterpret_cast<void**>(stream));
    }
    HRESULT CreateStorage(const Bstr& name, STGM mode, IStorage** storage) override {
        return createElement(name, mode, true, reinterpret_cast<void**>(storage));
    }
    HRESULT OpenStream(const Bstr& name, STGM mode, IStream** stream) override {
        return openElement(name, mode, false, reinterpret_cast<void**>(stream));
    }
    HRESULT OpenStorage(const Bstr& name, STGM mode, IStorage** storage) override {
        return openElement(name, mode, true, reinterpret_cast<void**>(storage));
    }

    HRESULT DestroyElement(const Bstr& name) override {
        std::lock_guard lock(document_->mutex);
        HRESULT hr = usable(true);
        if (FAILED(hr))
            return hr;
        const auto found = findChild(*element_, name);
        if (found == element_->children.end())
            return STG_E_FILENOTFOUND;
        if ((*found)->openStreams > 0)
            return STG_E_ACCESSDENIED;
        element_->children.erase(found);
        document_->dirty = true;
        return S_OK;
    }

    HRESULT EnumElements(std::vector<STATSTG>* elements) override {
        if (!elements)
            return STG_E_INVALIDPOINTER;
        std::lock_guard lock(document_->mutex);
        const HRESULT hr = usable(false);
        if (FAILED(hr))
            return hr;
        elements->clear();
        for (const auto& child : element_->children)
            elements->push_back(statOf(*child, child->name, 0, STATFLAG_DEFAULT));
        return S_OK;
    }

    HRESULT Commit(uint32_t) override {
        std::lock_guard lock(document_->mutex);
        if (document_->reverted)
            return STG_E_REVERTED;
        if (!root_ || !document_->writable || !document_->dirty || document_->path.empty())
            return S_OK;
        return writeDocumentFile(*document_);
    }

    HRESULT SetClass(REFCLSID clsid) override {
        std::lock_guard lock(document_->mutex);
        const HRESULT hr = usable(true);
        if (FAILED(hr))
            return hr;
        element_->clsid = clsid;
        document_->dirty = true;
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, uint32_t flag) override {
        return statUnderLock(*document_, *element_, root_ ? document_->path : element_->name, mode_,
                             flag, stat);
    }

    // The tree's bytes, for StgSaveToBytes.
    HRESULT documentBytes(std::vector<uint8_t>* bytes) {
        std::lock_guard lock(document_->mutex);
        if (document_->reverted)
            return STG_E_REVERTED;
        return writeCompoundFile(document_->root, bytes);
    }

  private:
    // Caller holds the document's mutex.
    HRESULT usable(bool forWriting) const {
        if (document_->reverted)
            return STG_E_REVERTED;
        if (forWriting && !(document_->writable && wantsWrite(mode_)))
            return STG_E_ACCESSDENIED;
        return S_OK;
    }

    HRESULT checkOpen(const Bstr& name, STGM mode, void** object, bool forWriting) const {
        if (!object)
            return STG_E_INVALIDPOINTER;
        *object = nullptr;
        if (!exclusiveShare(mode) || (mode & STGM_TRANSACTED))
            return STG_E_INVALIDFLAG;
        if (!validName(name))
            return STG_E_INVALIDNAME;
        return usable(forWriting || wantsWrite(mode));
    }

    HRESULT createElement(const Bstr& name, STGM mode, bool storage, void** object) {
        std::lock_guard lock(document_->mutex);
        HRESULT hr = checkOpen(name, mode, object, true);
        if (FAILED(hr))
            return hr;
        try {
            auto element = std::make_shared<StorageElement>();
            element->name = name.str();
            element->isStorage = storage;
            const auto found = findChild(*element_, name);
            if (found != element_->children.end()) {
                if (!(mode & STGM_CREATE))
                    return STG_E_FILEALREADYEXISTS;
                if ((*found)->openStreams > 0)
                    return STG_E_ACCESSDENIED;
                *found = element;
            } else {
                element_->children.push_back(element);
            }
            document_->dirty = true;
            return wrap(std::move(element), mode, storage, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT openElement(const Bstr& name, STGM mode, bool storage, void** object) {
        std::lock_guard lock(document_->mutex);
        HRESULT hr = checkOpen(name, mode, object, false);
        if (FAILED(hr))
            return hr;
        const auto found = findChild(*element_, name);
        if (found == element_->children.end() || (*found)->isStorage != storage)
            return STG_E_FILENOTFOUND;
        if (!storage && (*found)->openStreams > 0)
            return STG_E_ACCESSDENIED;
        try {
            return wrap(*found, mode, storage, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT wrap(std::shared_ptr<StorageElement> element, STGM mode, bool storage, void** object) {
        if (storage) {
            ComPtr<CStorageObject> made =
                makeComObject<CStorageObject>(document_, std::move(element), mode, false);
            *object = static_cast<IStorage*>(made.detach());
        } else {
            ComPtr<CStreamObject> made =
                makeComObject<CStreamObject>(document_, std::move(element), mode);
            *object = static_cast<IStream*>(made.detach());
        }
        return S_OK;
    }

    std::shared_ptr<StorageDocument> document_;
    std::shared_ptr<StorageElement> element_;
    STGM mode_;
    bool root_;
};

} // namespace

ComPtr<IStorage> makeRootStorage(std::shared_ptr<StorageDocument> document) {
    document->root.isStorage = true;
    std::shared_ptr<StorageElement> root(document, &document->root);
    const STGM mode = document->mode;
    return makeComObject<CStorageObject>(std::move(document), std::move(root), mode, true);
}

HRESULT StgSaveToBytes(IStorage* storage, std::vector<uint8_t>* bytes) {
    if (!storage || !bytes)
        return STG_E_INVALIDPOINTER;
    auto* object = dynamic_cast<CStorageObject*>(storage);
    if (!object)
        return E_INVALIDARG;
    return object->documentBytes(bytes);
}
