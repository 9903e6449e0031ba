// The method editor's error texts.
#include "shell/editorErrors.h"

VbError objectNotSet() {
    return VbError(kVbErrorObjectNotSet, "Object variable or With block variable not set");
}

std::string uiErrorText(const std::string& instrumentType, const VbError& error) {
    return instrumentType + "UI Error - " + error.description() + "\t" +
           std::to_string(error.number());
}
