// Result codes of the PC side's object model: every interface member answers
// an HRESULT (negative = failure). The values are the standard ones, so that
// traces and logs read "0x80070057" as anyone expects; hresultText gives each
// code its text (the "Code meaning" of error dumps). Stateless.
#pragma once

#include <cstdint>
#include <string>

using HRESULT = int32_t;

constexpr HRESULT makeHresult(uint32_t code) {
    return static_cast<HRESULT>(code);
}

inline constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = makeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = makeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = makeHresult(0x80004003);
inline constexpr HRESULT E_ABORT = makeHresult(0x80004004);
inline constexpr HRESULT E_FAIL = makeHresult(0x80004005);
inline constexpr HRESULT E_PENDING = makeHresult(0x8000000A);
inline constexpr HRESULT E_UNEXPECTED = makeHresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = makeHresult(0x80070005);
inline constexpr HRESULT E_HANDLE = makeHresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = makeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = makeHresult(0x80070057);

// Class registry and creation.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = makeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = makeHresult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = makeHresult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = makeHresult(0x800401F3);

// Connection points.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = makeHresult(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = makeHresult(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = makeHresult(0x80040202);

// A call to an object whose thread (executor) has gone.
inline constexpr HRESULT RPC_E_DISCONNECTED = makeHresult(0x80010108);

// Variants and arrays.
inline constexpr HRESULT DISP_E_TYPEMISMATCH = makeHresult(0x80020005);
inline constexpr HRESULT DISP_E_BADVARTYPE = makeHresult(0x80020008);
inline constexpr HRESULT DISP_E_OVERFLOW = makeHresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = makeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = makeHresult(0x8002000D);

// Structured storage and files.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = makeHresult(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = makeHresult(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = makeHresult(0x80030003);
inline constexpr HRESULT STG_E_ACCESSDENIED = makeHresult(0x80030005);
inline constexpr HRESULT STG_E_INVALIDPOINTER = makeHresult(0x80030009);
inline constexpr HRESULT STG_E_WRITEFAULT = makeHresult(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = makeHresult(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = makeHresult(0x80030020);
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = makeHresult(0x80030050);
inline constexpr HRESULT STG_E_MEDIUMFULL = makeHresult(0x80030070);
inline constexpr HRESULT STG_E_INVALIDNAME = makeHresult(0x800300FC);
inline constexpr HRESULT STG_E_CANTSAVE = makeHresult(0x80030103);

// The text of a code: the known codes by name and meaning, any other as
// "Unknown error 0x%08X" (a success code other than S_OK/S_FALSE likewise).
std::string hresultText(HRESULT hr);
// "0x80070057": the code as traces print it.
std::string hresultHex(HRESULT hr);
