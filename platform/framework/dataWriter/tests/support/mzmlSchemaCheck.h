// Validation of an mzML file against the indexed mzML 1.1 schema kept in
// the tree (platform/framework/dataWriter/schema), as a schema-validating
// reader does: structure, required attributes, and that every reference
// (a precursor's spectrum, a data processing, an index entry) names an
// element the file holds.
#pragma once

#include <string>

// The schema's complaints about the file, one a line ("LINE: message"),
// at most the first 20; empty when the file is valid.
std::string mzmlSchemaErrors(const std::string& path);
