// CTraceModule: the module-level trace object of a deliverable. Made when the
// module loads with the module's name ("DEZIDE" for the driver,
// "MSSPIMO" for the method object), it takes a
// module id from the trace library and names it there; every CTraceScope of
// the module traces under that id (0 when the library refused one). Failures
// go to the debugger output only. Immutable after construction.
#pragma once

#include <cstdint>

#include "bstr.h"

class CTraceModule {
  public:
    explicit CTraceModule(const char* name);
    ~CTraceModule();
    CTraceModule(const CTraceModule&) = delete;
    CTraceModule& operator=(const CTraceModule&) = delete;

    int32_t id() const { return id_; }
    const Bstr& name() const { return name_; }

  private:
    int32_t id_ = 0;
    Bstr name_;
};
