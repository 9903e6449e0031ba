// The instrument configuration loader: whatever the text, it answers a
// refusal or a configuration whose every parameter holds together (limits
// in order, a default of the parameter's own type, constraint partners and
// roles inside their lists). The first byte chooses raw text or the small
// test configuration damaged by the rest: byte flips at chosen offsets,
// then a cut.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "QvlMSConfiguration.h"

namespace {

const std::string& smallConfiguration() {
    static const std::string text = [] {
        std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/qvlmsconfiguration-small.xml",
                         std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return text;
}

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    std::string text;
    if (data[0] & 1) {
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        text = smallConfiguration();
        if (text.empty())
            __builtin_trap(); // the seed file went missing
        size_t i = 1;
        for (; i + 3 <= size && i < 1 + 3 * 8; i += 3)
            text[(size_t{data[i]} << 8 | data[i + 1]) % text.size()] ^=
                static_cast<char>(data[i + 2]);
        if (i < size && (data[i] & 0x80))
            text.resize(text.size() * (data[i] & 0x7F) / 128);
    }
    const MSConfigurationLoad load = parseMSConfiguration(text, "fuzz.xml");
    if (!load) {
        check(!load.error.message.empty());
        return 0;
    }
    const MSConfiguration& c = *load.configuration;
    for (size_t k = 0; k < kMSParameterKinds; ++k) {
        const auto kind = static_cast<MSParameterKind>(k);
        const auto& list = c.parameters(kind);
        for (size_t i = 0; i < list.size(); ++i) {
            const MSParameter& p = list[i];
            check(p.min <= p.max && p.resolution > 0);
            check(c.indexOf(kind, p.name) == static_cast<int32_t>(i));
            const VARTYPE vt = p.defaultValue.vt();
            check(vt == VT_EMPTY || vt == variantTypeOfMSValue(p.type));
            for (const SetpointConstraint& constraint : p.constraints)
                check(c.parameter(kind, constraint.otherIndex) != nullptr);
        }
    }
    for (const int32_t role : c.specialSetpoints)
        check(c.parameter(MSParameterKind::Setpoint, role) != nullptr);
    return 0;
}
