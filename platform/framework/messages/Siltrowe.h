// The framework's localized-resource loader: a component names itself by
// its prog id and gets its message module, the catalogue of its message
// texts (messageCatalogue.h), loaded afresh from the catalogue file
// (QTOF_MESSAGES or the shipped one). A catalogue that cannot be read gives
// no module, and the component then reports no messages. Thread-safe.
#pragma once

#include <memory>
#include <string_view>

#include "messageCatalogue.h"

// The module, or null when the prog id is empty or the catalogue cannot be read.
std::unique_ptr<MessageCatalogue> ASLoadResourceFile2(std::string_view progId);
