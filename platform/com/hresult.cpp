// Texts of the result codes (see hresult.h).
#include "hresult.h"

#include <cstdio>

namespace {

struct CodeText {
    HRESULT code;
    const char* text;
};

const CodeText kCodeTexts[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed with a negative answer."},
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "No such interface supported."},
    {E_POINTER, "Invalid pointer."},
    {E_ABORT, "Operation aborted."},
    {E_FAIL, "Unspecified error."},
    {E_PENDING, "The data necessary to complete this operation is not yet available."},
    {E_UNEXPECTED, "Catastrophic failure."},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation."},
    {CLASS_E_CLASSNOTAVAILABLE, "The class factory cannot supply the requested class."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {CO_E_CLASSSTRING, "Invalid class string."},
    {CONNECT_E_NOCONNECTION, "There is no connection for this connection id."},
    {CONNECT_E_ADVISELIMIT, "The connection point cannot take another connection."},
    {CONNECT_E_CANNOTCONNECT, "The sink does not support the connection point's interface."},
    {RPC_E_DISCONNECTED, "The object invoked has disconnected from its clients."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_ARRAYISLOCKED, "Memory is locked."},
    {STG_E_INVALIDFUNCTION, "Unable to perform requested operation."},
    {STG_E_FILENOTFOUND, "The file could not be found."},
    {STG_E_PATHNOTFOUND, "The path could not be found."},
    {STG_E_ACCESSDENIED, "Access denied."},
    {STG_E_INVALIDPOINTER, "Invalid pointer error."},
    {STG_E_WRITEFAULT, "A disk error occurred during a write operation."},
    {STG_E_READFAULT, "A disk error occurred during a read operation."},
    {STG_E_SHAREVIOLATION, "A share violation has occurred."},
    {STG_E_FILEALREADYEXISTS, "The file already exists."},
    {STG_E_MEDIUMFULL, "There is insufficient disk space to complete operation."},
    {STG_E_INVALIDNAME, "The name is not valid."},
    {STG_E_CANTSAVE, "Could not save the data."},
};

} // namespace

std::string hresultText(HRESULT hr) {
    for (const CodeText& c : kCodeTexts)
        if (c.code == hr)
            return c.text;
    char text[40];
    std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string hresultHex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}
