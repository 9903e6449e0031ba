// The localized-resource loader (see Siltrowe.h).
#include "Siltrowe.h"

std::unique_ptr<MessageCatalogue> ASLoadResourceFile2(std::string_view progId) {
    if (progId.empty())
        return nullptr;
    auto module = std::make_unique<MessageCatalogue>();
    if (FAILED(module->load(defaultMessageCataloguePath())))
        return nullptr;
    return module;
}
