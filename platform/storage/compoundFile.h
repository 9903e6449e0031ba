// The in-memory tree of a compound file and its conversion to and from the
// file's bytes through libgsf (GsfInfileMSOle reads, GsfOutfileMSOle
// writes). The tree is what an open storage edits; the storage objects
// (storageObjects.h) guard it with their document's mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "guid.h"
#include "hresult.h"

struct StorageElement {
    std::string name; // UTF-8
    bool isStorage = false;
    std::vector<uint8_t> data;                             // a stream's bytes
    std::vector<std::shared_ptr<StorageElement>> children; // a storage's elements, in order
    CLSID clsid;                                           // a storage's class id
    int openStreams = 0; // stream objects open on this element (at most 1)
};

// Limits on what a file may make us build: nesting and element count keep a
// damaged directory from exhausting the stack or memory.
inline constexpr int kMaxStorageDepth = 64;
inline constexpr size_t kMaxStorageElements = 100'000;

// Reads compound-file bytes into `root` (its children and class id; the
// root itself has no name here). STG_E_FILEALREADYEXISTS when the bytes are not a compound
// file, STG_E_DOCFILECORRUPT when its structure or a stream cannot be read,
// E_OUTOFMEMORY.
HRESULT readCompoundFile(std::span<const uint8_t> bytes, StorageElement* root);
// The compound-file bytes of the tree below `root`, with the root's class id.
// STG_E_CANTSAVE when libgsf refuses, E_OUTOFMEMORY.
HRESULT writeCompoundFile(const StorageElement& root, std::vector<uint8_t>* bytes);

// A class id as the file stores it: Data1 to Data3 little-endian, then Data4.
void clsidToBytes(REFCLSID clsid, uint8_t bytes[16]);
CLSID clsidFromBytes(const uint8_t bytes[16]);
