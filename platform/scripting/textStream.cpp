// Text streams on files (see textStream.h).
#include "textStream.h"

#include <cerrno>
#include <cstdio>

#include "comObject.h"
#include "lastError.h"

namespace {

HRESULT errnoResult(int error) {
    return makeHresult(0x80070000u | (win32ErrorFromErrno(error) & 0xFFFFu));
}

class CTextStream : public ComObjectRoot, public ITextStream {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<ITextStream>, ComInterface<IDispatch, ITextStream>>;

    CTextStream(std::FILE* file, IOMode mode) : file_(file), mode_(mode) {}
    ~CTextStream() override { Close(); }

    HRESULT Write(const Bstr& text) override { return put(text.str()); }
    HRESULT WriteLine(const Bstr& text) override { return put(text.str() + "\r\n"); }

    HRESULT ReadLine(Bstr* line) override {
        if (!line)
            return E_POINTER;
        if (const HRESULT hr = readable(); FAILED(hr))
            return hr;
        std::string text;
        int c;
        while ((c = std::fgetc(file_)) != EOF && c != '\n')
            text.push_back(static_cast<char>(c));
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        *line = Bstr(std::move(text));
        return S_OK;
    }

    HRESULT ReadAll(Bstr* text) override {
        if (!text)
            return E_POINTER;
        if (const HRESULT hr = readable(); FAILED(hr))
            return hr;
        std::string all;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
            all.append(buffer, n);
        *text = Bstr(std::move(all));
        return S_OK;
    }

    HRESULT get_AtEndOfStream(VARIANT_BOOL* atEnd) override {
        if (!atEnd)
            return E_POINTER;
        if (const HRESULT hr = readable(); FAILED(hr))
            return hr;
        const int c = std::fgetc(file_);
        if (c != EOF)
            std::ungetc(c, file_);
        *atEnd = c == EOF ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT Close() override {
        if (!file_)
            return S_OK;
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok ? S_OK : E_FAIL;
    }

  private:
    HRESULT readable() const {
        if (!file_)
            return E_HANDLE;
        return mode_ == ForReading ? S_OK : kTextStreamBadFileMode;
    }
    HRESULT put(const std::string& bytes) {
        if (!file_)
            return E_HANDLE;
        if (mode_ == ForReading)
            return kTextStreamBadFileMode;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
            std::fflush(file_) != 0)
            return errnoResult(errno);
        return S_OK;
    }

    std::FILE* file_;
    const IOMode mode_;
};

} // namespace

HRESULT openTextFile(const std::string& path, IOMode mode, bool create,
                     ComPtr<ITextStream>& stream) {
    stream.reset();
    const char* how = nullptr;
    switch (mode) {
    case ForReading:
        how = "rbe";
        break;
    case ForWriting:
        how = "wbe";
        break;
    case ForAppending:
        how = "abe";
        break;
    default:
        return E_INVALIDARG;
    }
    if (!create || mode == ForReading) {
        std::FILE* probe = std::fopen(path.c_str(), "rbe");
        if (probe)
            std::fclose(probe);
        else if (!create || errno != ENOENT)
            return errnoResult(errno);
        else if (std::FILE* made = std::fopen(path.c_str(), "abe"))
            std::fclose(made); // a reading stream on a new, empty file
        else
            return errnoResult(errno);
    }
    std::FILE* file = std::fopen(path.c_str(), how);
    if (!file)
        return errnoResult(errno);
    stream = ComPtr<ITextStream>(makeComObject<CTextStream>(file, mode));
    return S_OK;
}
