// The framework's auxiliary component that the driver creates at start-up
// and hands to its parameter index table. The driver only holds it: the
// object is opaque here, an IDispatch identity under its own interface id.
// Registered by this library; tests that need it absent register a failing
// factory under the same class id.
#pragma once

#include "comObject.h"
#include "unknown.h"

struct IQvlAuxiliaryComponent : IDispatch {
    static constexpr IID iid = makeGuid("{F8F0BA00-F4A8-4905-B933-2E4BC8FD2E67}");
};

inline constexpr CLSID CLSID_QvlAuxiliaryComponent =
    makeGuid("{9A2B78D6-7F2E-49EF-9651-8614D2B1E605}");

class CQvlAuxiliaryComponent : public ComObjectRoot, public IQvlAuxiliaryComponent {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlAuxiliaryComponent>,
                                     ComInterface<IDispatch, IQvlAuxiliaryComponent>>;
};
