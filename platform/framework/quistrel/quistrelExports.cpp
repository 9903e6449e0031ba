// libQuistrel's four C functions over the process's one direct link.
#include "DirectFirmwareLink.h"
#include "Quistrel.h"

namespace {

DirectFirmwareLink& directLink() {
    static DirectFirmwareLink link;
    return link;
}

} // namespace

extern "C" {

QUISTREL_API int32_t OpenInstrumentConnection(void) {
    return directLink().open();
}

QUISTREL_API double GetSetpointValue(int32_t index) {
    return directLink().get(index);
}

QUISTREL_API double SetSetpointValue(int32_t index, float value) {
    return directLink().set(index, value);
}

QUISTREL_API float BinarySearchForTargetAb(int32_t index, float minAb, float maxAb, float speedUp,
                                           float resolution, float low, float high,
                                           int32_t lowerToReduce, float startNs, float endNs) {
    return directLink().searchForTargetAbundance(index, minAb, maxAb, speedUp, resolution, low,
                                                 high, lowerToReduce, startNs, endNs);
}

QUISTREL_API int32_t CloseInstrumentConnection(void) {
    return directLink().close();
}
}
