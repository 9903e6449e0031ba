// The run table's lock and node release, shared by its two source files only.
#pragma once

#include "runTable.h"

void lockRunTable();
void unlockRunTable();
// Releases a node with the atom it owns.
void releaseNode(listType* node);
void deleteParmList(listType* head);
