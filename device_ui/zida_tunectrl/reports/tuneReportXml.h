// The results document's element access shared by the report's files: a
// child that must exist (error 91 when it does not, as the frame's missing
// element), an element appended with its text, and the report's trace form
// of an error.
#pragma once

#include <string>

#include "tuneFiles.h"
#include "vbcompat.h"
#include "xmlDocument.h"

inline pugi::xml_node reportChild(pugi::xml_node parent, const char* name) {
    pugi::xml_node node = parent ? parent.child(name) : pugi::xml_node();
    if (!node)
        throw VbError(91, std::string("Object variable or With block variable not set (no ") +
                              name + " element)");
    return node;
}

inline pugi::xml_node appendReportElement(pugi::xml_node parent, const std::string& name,
                                          const std::string& text) {
    if (!parent)
        throw VbError(91, "Object variable or With block variable not set");
    pugi::xml_node element = parent.append_child(name.c_str());
    if (!element)
        throw VbError(5, "Invalid procedure call or argument");
    xmlSetNodeText(element, text);
    return element;
}

inline std::string reportErrorLine(const VbError& e) {
    return "ERROR[" + std::to_string(e.number()) + "]: " + e.description();
}
