// The outgoing request queue (see CParameterOut.h).
#include "instance/CParameterOut.h"

std::unique_ptr<ParameterOut> CParameterOut::pop() {
    if (requests_.empty())
        return nullptr;
    std::unique_ptr<ParameterOut> first = std::move(requests_.front());
    requests_.pop_front();
    return first;
}

bool CParameterOut::contains(int32_t type) const {
    for (const auto& request : requests_)
        if (request && request->m_ParameterOutType == type)
            return true;
    return false;
}
