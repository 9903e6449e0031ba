// ComError: a failed call as code, source and description, the value that
// error dumps and traces print. A value type.
#pragma once

#include <string>

#include "bstr.h"
#include "hresult.h"

class ComError {
  public:
    explicit ComError(HRESULT hr, Bstr source = Bstr(), Bstr description = Bstr())
        : hr_(hr), source_(std::move(source)), description_(std::move(description)) {}

    HRESULT Error() const { return hr_; }
    std::string ErrorMessage() const { return hresultText(hr_); }
    const Bstr& Source() const { return source_; }           // null when not known
    const Bstr& Description() const { return description_; } // null when not known

  private:
    HRESULT hr_;
    Bstr source_;
    Bstr description_;
};
