// The user type stream "\001CompObj" in its published layout:
//   header      u32 0xFFFE0001, u32 version 0x00000A03, u32 0xFFFFFFFF,
//               the storage's class id (16 bytes)
//   ANSI user type        u32 length with the terminating 0, the bytes
//   clipboard format      u32 0 (none), or 0xFFFFFFFF and a u32 format
//   reserved              u32 0 (an empty length-prefixed string)
//   marker                u32 0x71B239F4, then the Unicode forms:
//   Unicode user type     u32 count of UTF-16 units with the 0, the units
//   Unicode clipboard     as above
//   reserved              u32 0
// All little-endian. Readers take the Unicode user type when it is there.
#include <cstring>
#include <optional>

#include "comPtr.h"
#include "compoundFile.h"
#include "structuredStorage.h"
#include "utf16.h"

namespace {

constexpr uint32_t kHeaderMark = 0xFFFE0001;
constexpr uint32_t kVersion = 0x00000A03;
constexpr uint32_t kUnicodeMarker = 0x71B239F4;
constexpr uint32_t kStandardFormat = 0xFFFFFFFF;
constexpr uint32_t kStandardFormatAlternative = 0xFFFFFFFE;
constexpr size_t kCompObjHeaderBytes = 28;
// The stream is a few dozen bytes; a damaged one is not read beyond this.
constexpr uint32_t kMaxCompObjBytes = 64 * 1024;

class Writer {
  public:
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void clipboardFormat(CLIPFORMAT format) {
        if (format == 0) {
            u32(0);
        } else {
            u32(kStandardFormat);
            u32(format);
        }
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    std::optional<uint32_t> u32() {
        if (bytes_.size() - at_ < 4)
            return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t{bytes_[at_ + i]} << (8 * i);
        at_ += 4;
        return v;
    }
    std::optional<std::span<const uint8_t>> take(size_t size) {
        if (bytes_.size() - at_ < size)
            return std::nullopt;
        const auto part = bytes_.subspan(at_, size);
        at_ += size;
        return part;
    }
    bool skip(size_t size) { return take(size).has_value(); }
    bool atEnd() const { return at_ == bytes_.size(); }

    // 0 for none, a standard format's number, 0 for a registered format's name.
    std::optional<CLIPFORMAT> clipboardFormat(size_t unitBytes) {
        const auto marker = u32();
        if (!marker)
            return std::nullopt;
        if (*marker == 0)
            return CLIPFORMAT{0};
        if (*marker == kStandardFormat || *marker == kStandardFormatAlternative) {
            const auto format = u32();
            if (!format)
                return std::nullopt;
            return static_cast<CLIPFORMAT>(*format);
        }
        if (!skip(static_cast<size_t>(*marker) * unitBytes))
            return std::nullopt;
        return CLIPFORMAT{0};
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// The text before the first 0 of `units` (each unit `unitBytes` wide).
std::string textOf(std::span<const uint8_t> units, size_t unitBytes) {
    if (unitBytes == 1) {
        std::string text(units.begin(), units.end());
        return text.substr(0, text.find('\0'));
    }
    std::u16string text;
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(units[i] | (units[i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return utf16ToUtf8(text);
}

} // namespace

HRESULT WriteFmtUserTypeStg(IStorage* storage, CLIPFORMAT format, const Bstr& userType) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    STATSTG stat;
    HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    Writer w;
    w.u32(kHeaderMark);
    w.u32(kVersion);
    w.u32(0xFFFFFFFF);
    uint8_t clsid[16];
    clsidToBytes(stat.clsid, clsid);
    w.raw(clsid, sizeof clsid);
    // The ANSI form keeps ASCII; other characters become "?".
    std::string ansi;
    for (const char16_t unit : utf8ToUtf16(userType.str()))
        ansi += unit < 0x80 ? static_cast<char>(unit) : '?';
    w.u32(static_cast<uint32_t>(ansi.size() + 1));
    w.raw(ansi.c_str(), ansi.size() + 1);
    w.clipboardFormat(format);
    w.u32(0);
    w.u32(kUnicodeMarker);
    const std::u16string unicode = utf8ToUtf16(userType.str());
    w.u32(static_cast<uint32_t>(unicode.size() + 1));
    for (const char16_t unit : unicode + u'\0') {
        const uint8_t pair[2] = {static_cast<uint8_t>(unit), static_cast<uint8_t>(unit >> 8)};
        w.raw(pair, 2);
    }
    w.clipboardFormat(format);
    w.u32(0);

    ComPtr<IStream> stream;
    hr = storage->CreateStream(kCompObjStreamName,
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, stream.put());
    if (FAILED(hr))
        return hr;
    uint32_t written = 0;
    hr = stream->Write(w.bytes().data(), static_cast<uint32_t>(w.bytes().size()), &written);
    if (SUCCEEDED(hr) && written != w.bytes().size())
        hr = STG_E_CANTSAVE;
    return hr;
}

HRESULT ReadFmtUserTypeStg(IStorage* storage, CLIPFORMAT* format, Bstr* userType) {
    if (!storage)
        return STG_E_INVALIDPOINTER;
    ComPtr<IStream> stream;
    HRESULT hr =
        storage->OpenStream(kCompObjStreamName, STGM_READ | STGM_SHARE_EXCLUSIVE, stream.put());
    if (FAILED(hr))
        return hr;
    STATSTG stat;
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    if (stat.size > kMaxCompObjBytes)
        return STG_E_DOCFILECORRUPT;
    std::vector<uint8_t> bytes(static_cast<size_t>(stat.size));
    uint32_t read = 0;
    hr = stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read);
    if (FAILED(hr))
        return hr;
    bytes.resize(read);

    Reader r(bytes);
    if (!r.skip(kCompObjHeaderBytes))
        return STG_E_DOCFILECORRUPT;
    const auto ansiLength = r.u32();
    const auto ansi = ansiLength ? r.take(*ansiLength) : std::nullopt;
    if (!ansi)
        return STG_E_DOCFILECORRUPT;
    const auto ansiFormat = r.clipboardFormat(1);
    const auto reservedLength = r.u32();
    if (!ansiFormat || !reservedLength || !r.skip(*reservedLength))
        return STG_E_DOCFILECORRUPT;
    std::string text = textOf(*ansi, 1);
    CLIPFORMAT found = *ansiFormat;
    if (!r.atEnd()) {
        // Anything after the ANSI part other than the Unicode forms is ignored.
        const auto marker = r.u32();
        if (!marker)
            return STG_E_DOCFILECORRUPT;
        if (*marker == kUnicodeMarker) {
            const auto count = r.u32();
            const auto units =
                count && *count <= kMaxCompObjBytes / 2 ? r.take(*count * 2) : std::nullopt;
            if (!units)
                return STG_E_DOCFILECORRUPT;
            const auto unicodeFormat = r.clipboardFormat(2);
            const auto reserved = r.u32();
            if (!unicodeFormat || !reserved || !r.skip(static_cast<size_t>(*reserved) * 2))
                return STG_E_DOCFILECORRUPT;
            text = textOf(*units, 2);
            found = *unicodeFormat;
        }
    }
    if (format)
        *format = found;
    if (userType)
        *userType = Bstr(std::move(text));
    return S_OK;
}
