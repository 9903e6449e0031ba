// A host program's check that it can create every class it uses
// ("<host> --check-classes"): each class that the registration files of the
// libraries the host loads list is looked up through the class registry,
// which loads its library as a creation would. One line a class on `out`
// ("<library> <class id> <prog id> ok" or the error); a library without a
// registration file is reported by name. Answers 0 when every class was
// found, 1 otherwise.
#pragma once

#include <cstdio>
#include <string_view>

// `libraries`: the libraries' file names, ":"-separated (as the build's
// QTOF_CLASS_LIBRARIES gives them).
int checkServedClasses(std::string_view libraries, std::FILE* out);
