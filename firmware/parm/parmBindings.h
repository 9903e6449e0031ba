// Binding of parameter-table rows to their hardware, internal to the module.
#pragma once

#include "parmTable.h"

// Binds the live row from its file row when the name (any case) has a binding;
// returns 1 when bound.
int bindParmRow(int row);
// Frees a row's binding record and operation list.
void releaseParmBinding(parmType* r);
// Frees the binding and puts the row in its reset state: all fields 0 or
// empty, except parmAtomOffset -1 and slopeValue 1.0.
void resetParmRow(parmType* r);
