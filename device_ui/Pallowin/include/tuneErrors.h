// How errors travel on the tuning side. Inside a deliverable a procedure
// raises a VbError (number, description, source, help file, help context) as
// a C++ exception; at an interface boundary vbCall turns it into the call's
// HRESULT and keeps the whole error as the calling thread's error info, from
// which the caller's vbCheck raises it again unchanged. Numbers 1 to 65535 map
// to 0x800A0000 + number, every other (negative) number is its own HRESULT.
// The error info is per thread; exceptions never leave the deliverable that
// threw them.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "hresult.h"
#include "vbcompat.h"

HRESULT vbErrorHresult(int32_t number);
int32_t vbErrorNumber(HRESULT hr);

// Keeps the error as the thread's error info and answers its HRESULT.
HRESULT raiseVbError(const VbError& error);
// The error a failed call left (the thread's error info when it belongs to
// hr, taken from it), else an error made from hr alone.
VbError vbErrorFromCall(HRESULT hr);

// The error a handler raises again: the pending one, or error 5 when the
// handler was entered with no error pending (a time-out or failed check that
// falls through to it).
VbError reraisePending(const VbError& pending);

// "Application-defined or object-defined error" with no source of its own,
// the form of the library's bare raises (-906).
VbError bareVbError(int32_t number);

// Runs an interface member's body: S_OK, or the raised error's HRESULT.
template <class Body>
HRESULT vbCall(Body&& body) {
    try {
        std::forward<Body>(body)();
        return S_OK;
    } catch (const VbError& error) {
        return raiseVbError(error);
    } catch (const std::bad_alloc&) {
        return raiseVbError(VbError(7, "Out of memory"));
    }
}

// Raises the error of a failed call inside the calling deliverable.
inline void vbCheck(HRESULT hr) {
    if (FAILED(hr))
        throw vbErrorFromCall(hr);
}
