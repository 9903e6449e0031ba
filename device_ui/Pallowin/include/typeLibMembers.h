// The members of a type library's enumeration, as its type information lists
// them: each enumeration is written once as a list X(name, value) and
// expanded into the C++ enumeration and into its table of names and values,
// in declaration order (aliases included).
#pragma once

#include <cstdint>
#include <string_view>

struct TypeLibMember {
    std::string_view name;
    int32_t value;
};

#define TYPELIB_ENUM_VALUE(name, value) name = value,
#define TYPELIB_MEMBER(name, value) TypeLibMember{#name, value},
