// The scripting runtime's text files for the tuning side: a text stream opened
// on a file for reading (1), writing (2, the file emptied) or appending (8),
// optionally creating it. Text is plain 8-bit: the bytes of the strings as
// they are; WriteLine ends each line in carriage return and line feed, as the
// system's log files are read on the PC. A write on a stream opened for
// reading, or a read on one opened for writing, fails with the language's
// error 54 ("Bad file mode"). One stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "bstr.h"
#include "comPtr.h"
#include "comVariant.h"
#include "unknown.h"

enum IOMode : int32_t { ForReading = 1, ForWriting = 2, ForAppending = 8 };

struct ITextStream : IDispatch {
    static constexpr IID iid = makeGuid("{EDF93205-61AA-410B-ACC7-422A78B56BEE}");
    virtual HRESULT Write(const Bstr& text) = 0;
    virtual HRESULT WriteLine(const Bstr& text) = 0;
    // A line without its line end ("\r\n" or "\n").
    virtual HRESULT ReadLine(Bstr* line) = 0;
    virtual HRESULT ReadAll(Bstr* text) = 0;
    virtual HRESULT get_AtEndOfStream(VARIANT_BOOL* atEnd) = 0;
    // Later calls of any member fail with E_HANDLE.
    virtual HRESULT Close() = 0;
};

// Error 54 of the language as a call's result.
inline constexpr HRESULT kTextStreamBadFileMode = makeHresult(0x800A0036);

// Opens path in mode (E_INVALIDARG for another mode). A missing file is
// created when create is true, else the call fails; the failure of the file
// system is its Win32 code as a result (0x8007xxxx).
HRESULT openTextFile(const std::string& path, IOMode mode, bool create,
                     ComPtr<ITextStream>& stream);
