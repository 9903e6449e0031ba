// IO item 601 of the framework's instrument operations: the per-sample
// optimisation table built from the framework's sample table, read through
// its IBrolDataAccess cells, into the data instance's CSampleChromData.
#pragma once

#include "BrolNotify.h"
#include "CDataInstance.h"

HRESULT buildSampleChromDataTable(CDataInstance& instance, IBrolDataAccess* sampleTable);
