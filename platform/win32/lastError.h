// The calling thread's last error (a Win32 error code), as the stand-ins set
// it when a call fails, and the text of a code for reports.
#pragma once

#include <string>

#include "win32Types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// The text of a code ("The system cannot find the file specified."); an
// unknown code reads "Unknown error N".
std::string win32ErrorText(DWORD code);

// The Win32 code for a C library errno value (ERROR_ACCESS_DENIED for EACCES, ...).
DWORD win32ErrorFromErrno(int error);
