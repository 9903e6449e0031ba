// Stand-in for the build of the per-sample optimisation table, which
// CSampleChromData provides: until then the item is refused as not built.
#include "sampleTableBuild.h"

HRESULT buildSampleChromDataTable(CDataInstance&, IBrolDataAccess* sampleTable) {
    return sampleTable ? E_NOTIMPL : E_POINTER;
}
