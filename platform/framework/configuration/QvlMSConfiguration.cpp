// Loading and checking the instrument configuration (see QvlMSConfiguration.h).
// A refusal is thrown inside this file as a Refusal naming the node (and
// attribute) at fault, and leaves it as the load's XmlError.
#include "QvlMSConfiguration.h"

#include <cstdlib>
#include <limits>
#include <set>

#include "SystemInfo.h"
#include "asciiText.h"
#include "safeArray.h"

namespace {

constexpr const char* kConfigurationFileName = "qvlmsconfiguration.xml";
constexpr int32_t kMaxExperimentsLimit = 64;

struct Refusal {
    pugi::xml_node node;
    const char* attribute; // null: the element itself
    std::string message;
};

[[noreturn]] void refuse(pugi::xml_node node, const char* attribute, std::string message) {
    throw Refusal{node, attribute, std::move(message)};
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(separator, start), text.size());
        items.emplace_back(trimBlanks(text.substr(start, end - start)));
        start = end + 1;
    }
    return items;
}

// The attributes an element may carry; any other is refused (a misspelt
// attribute would otherwise pass for a missing one).
void allowOnly(pugi::xml_node node, std::initializer_list<const char*> names) {
    for (const pugi::xml_attribute a : node.attributes()) {
        bool known = false;
        for (const char* name : names)
            known = known || std::string_view(a.name()) == name;
        if (!known)
            refuse(node, a.name(),
                   std::string("unknown attribute \"") + a.name() + "\" of <" + node.name() + ">");
    }
}

std::string text(pugi::xml_node node, const char* attribute, const char* fallback = "") {
    const pugi::xml_attribute a = node.attribute(attribute);
    return a ? a.value() : fallback;
}

std::string requiredText(pugi::xml_node node, const char* attribute) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a || !*a.value())
        refuse(node, a ? attribute : nullptr,
               std::string("<") + node.name() + "> needs " + attribute + "=\"...\"");
    return a.value();
}

std::optional<double> number(pugi::xml_node node, const char* attribute) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a)
        return std::nullopt;
    const auto value = xmlParseDouble(a.value());
    if (!value)
        refuse(node, attribute, std::string(attribute) + "=\"" + a.value() + "\" is no number");
    return value;
}

int64_t integer(pugi::xml_node node, const char* attribute, int64_t min, int64_t max,
                int64_t fallback) {
    const pugi::xml_attribute a = node.attribute(attribute);
    if (!a)
        return fallback;
    const auto value = xmlParseInteger(a.value());
    if (!value || *value < min || *value > max)
        refuse(node, attribute,
               std::string(attribute) + "=\"" + a.value() + "\" is no whole number from " +
                   std::to_string(min) + " to " + std::to_string(max));
    return *value;
}

// The child elements of `parent`, every one of which must be an <item>.
std::vector<pugi::xml_node> itemsOf(pugi::xml_node parent, const char* item) {
    std::vector<pugi::xml_node> items;
    for (const pugi::xml_node child : parent.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (std::string_view(child.name()) != item)
            refuse(child, nullptr,
                   std::string("unknown element <") + child.name() + "> in <" + parent.name() +
                       ">");
        items.push_back(child);
    }
    return items;
}

// The names of a list element's children (<SprayChambers><SprayChamber name=.../>...).
std::vector<std::string> nameList(pugi::xml_node list, const char* item) {
    std::vector<std::string> names;
    if (!list)
        return names;
    allowOnly(list, {});
    for (const pugi::xml_node child : itemsOf(list, item)) {
        allowOnly(child, {"name"});
        names.push_back(requiredText(child, "name"));
    }
    return names;
}

bool isIntegerType(int32_t type) {
    return type == kMSTypeShort || type == kMSTypeShortAlternative || type == kMSTypeLong ||
           type == kMSTypeShortArray || type == kMSTypeShortArrayAlternative ||
           type == kMSTypeLongArray;
}

bool isNumericType(int32_t type) {
    return isIntegerType(type) || type == kMSTypeDouble || type == kMSTypeDoubleArray;
}

int32_t elementTypeOf(int32_t type) {
    switch (type) {
    case kMSTypeBooleanArray:
        return kMSTypeBoolean;
    case kMSTypeShortArray:
    case kMSTypeShortArrayAlternative:
        return kMSTypeShort;
    case kMSTypeLongArray:
        return kMSTypeLong;
    case kMSTypeDoubleArray:
        return kMSTypeDouble;
    case kMSTypeStringArray:
        return kMSTypeString;
    default:
        return type;
    }
}

// One scalar of a parameter's type from its text, within its limits.
Variant scalarValue(pugi::xml_node node, const char* attribute, const MSParameter& p, int32_t type,
                    std::string_view text) {
    const auto bad = [&](const std::string& why) -> Variant {
        refuse(node, attribute,
               std::string(attribute) + " \"" + std::string(text) + "\" of " + p.name + " " + why);
    };
    if (type == kMSTypeString)
        return Variant(Bstr(text));
    if (type == kMSTypeBoolean) {
        const auto flag = xmlParseBool(text);
        return flag ? Variant::fromBool(*flag) : bad("is no Boolean");
    }
    double value = 0.0;
    if (isIntegerType(type)) {
        const auto whole = xmlParseInteger(text);
        const int64_t low = type == kMSTypeLong ? INT32_MIN : INT16_MIN;
        const int64_t high = type == kMSTypeLong ? INT32_MAX : INT16_MAX;
        if (!whole || *whole < low || *whole > high)
            return bad(type == kMSTypeLong ? "is no 32-bit whole number"
                                           : "is no 16-bit whole number");
        value = static_cast<double>(*whole);
    } else {
        const auto real = xmlParseDouble(text);
        if (!real)
            return bad("is no number");
        value = *real;
    }
    if (value < p.min || value > p.max)
        return bad("lies outside " + xmlFormatDouble(p.min) + " to " + xmlFormatDouble(p.max));
    if (type == kMSTypeLong)
        return Variant(static_cast<int32_t>(value));
    if (isIntegerType(type))
        return Variant(static_cast<int16_t>(value));
    return Variant(value);
}

Variant defaultOf(pugi::xml_node node, const MSParameter& p) {
    const pugi::xml_attribute a = node.attribute("default");
    if (p.type == kMSTypeNone) {
        if (a)
            refuse(node, "default", p.name + " has no value, so no default");
        return Variant();
    }
    if (isMSArrayType(p.type)) {
        if (!a || !*a.value())
            return Variant(); // an empty array
        const std::vector<std::string> items = split(a.value(), ';');
        const VARTYPE vt = static_cast<VARTYPE>(variantTypeOfMSValue(p.type) & ~VT_ARRAY);
        SafeArray array = SafeArray::vector(vt, static_cast<uint32_t>(items.size()));
        for (int32_t i = 0; i < static_cast<int32_t>(items.size()); ++i) {
            const int32_t at[] = {i};
            array.putElement(at, scalarValue(node, "default", p, elementTypeOf(p.type),
                                             items[static_cast<size_t>(i)]));
        }
        return Variant(std::move(array));
    }
    if (!a) {
        if (p.type == kMSTypeString)
            return Variant(Bstr(""));
        refuse(node, nullptr, p.name + " needs a default");
    }
    return scalarValue(node, "default", p, p.type, a.value());
}

struct FlagSpec {
    const char* name;
    bool MSParameter::*field;
};

constexpr FlagSpec kFlags[] = {
    {"time", &MSParameter::timeSegmentDependent},  {"scan", &MSParameter::scanSegmentDependent},
    {"polarity", &MSParameter::polarityDependent}, {"tune", &MSParameter::tuneDependent},
    {"toggle", &MSParameter::polarityToggle},      {"fps", &MSParameter::fpsValues},
    {"optimizable", &MSParameter::optimizable},    {"curve", &MSParameter::instrumentCurve},
    {"excluded", &MSParameter::excluded},
};

const char* kindName(MSParameterKind kind) {
    switch (kind) {
    case MSParameterKind::Setpoint:
        return "setpoint";
    case MSParameterKind::Actual:
        return "actual";
    case MSParameterKind::Calibration:
        return "calibration value";
    case MSParameterKind::DataDependent:
        return "data-dependent setpoint";
    }
    return "parameter";
}

int32_t comparisonOf(pugi::xml_node node, std::string_view text) {
    const char* const names[] = {"eq", "ne", "lt", "le", "gt", "ge"};
    for (int32_t i = 0; i < 6; ++i)
        if (text == names[i] || text == std::to_string(i + 1))
            return i + 1;
    refuse(node, "compare",
           "compare=\"" + std::string(text) + "\" is none of eq, ne, lt, le, gt, ge");
}

class Loader {
  public:
    explicit Loader(const XmlDocument& doc) : doc_(doc) {}

    std::shared_ptr<MSConfiguration> load(const std::string& file) {
        auto c = std::make_shared<MSConfiguration>();
        c->file = file;
        const pugi::xml_node root = doc_.root();
        if (std::string_view(root.name()) != "QvlMSConfiguration")
            refuse(root, nullptr, "the root element is not <QvlMSConfiguration>");
        allowOnly(root, {"version", "maxExperiments", "maxSignals"});
        c->version = requiredText(root, "version");
        checkVersion(root, c->version);
        c->maxExperiments =
            static_cast<int32_t>(integer(root, "maxExperiments", 1, kMaxExperimentsLimit, 4));
        c->maxSignals = static_cast<int32_t>(integer(root, "maxSignals", 0, INT32_MAX, 0));
        static const std::set<std::string_view> kSections = {
            "SprayChambers",   "MSOptions",
            "DDEStructures",   "Signals",
            "ReferenceMasses", "Locations",
            "Setpoints",       "Actuals",
            "Calibrations",    "DataDependentSetpoints"};
        for (const pugi::xml_node child : root.children())
            if (child.type() == pugi::node_element && !kSections.count(child.name()))
                refuse(child, nullptr, std::string("unknown element <") + child.name() + ">");
        c->sprayChambers = nameList(root.child("SprayChambers"), "SprayChamber");
        c->msOptions = nameList(root.child("MSOptions"), "MSOption");
        c->ddeStructures = nameList(root.child("DDEStructures"), "DDEStructure");
        c->signalNames = nameList(root.child("Signals"), "Signal");
        for (const pugi::xml_node masses : root.children("ReferenceMasses"))
            readReferenceMasses(masses, *c);
        readLocations(root.child("Locations"), *c);
        readList(root.child("Setpoints"), "Setpoint", MSParameterKind::Setpoint, *c);
        readList(root.child("Actuals"), "Actual", MSParameterKind::Actual, *c);
        readList(root.child("Calibrations"), "Calibration", MSParameterKind::Calibration, *c);
        readList(root.child("DataDependentSetpoints"), "DataDependent",
                 MSParameterKind::DataDependent, *c);
        checkRoles(root, *c);
        return c;
    }

  private:
    static void checkVersion(pugi::xml_node root, const std::string& version) {
        // "word major.minor.build", as its readers scan it
        const size_t blank = version.find(' ');
        const std::vector<std::string> numbers = blank == std::string::npos
                                                     ? std::vector<std::string>()
                                                     : split(version.substr(blank + 1), '.');
        bool good = blank != std::string::npos && blank > 0 && numbers.size() == 3;
        for (const std::string& n : numbers)
            good = good && !n.empty() && n.find_first_not_of("0123456789") == std::string::npos;
        if (!good)
            refuse(root, "version",
                   "version=\"" + version + "\" is not \"word major.minor.build\"");
    }

    static void readReferenceMasses(pugi::xml_node node, MSConfiguration& c) {
        allowOnly(node, {"polarity"});
        const int64_t polarity = integer(node, "polarity", 0, 1, -1);
        if (polarity < 0)
            refuse(node, nullptr, "<ReferenceMasses> needs polarity=\"0\" or \"1\"");
        std::vector<std::pair<bool, double>> rows;
        for (const pugi::xml_node mass : itemsOf(node, "Mass")) {
            allowOnly(mass, {"mz", "enabled"});
            const auto mz = number(mass, "mz");
            if (!mz || *mz <= 0)
                refuse(mass, "mz", "<Mass> needs a positive mz");
            const auto enabled = xmlParseBool(text(mass, "enabled", "true"));
            if (!enabled)
                refuse(mass, "enabled", "enabled is no Boolean");
            rows.emplace_back(*enabled, *mz);
        }
        if (rows.empty())
            return;
        SafeArray array(VT_R8, {{static_cast<uint32_t>(rows.size()), 0}, {2, 0}});
        for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
            const int32_t enabledAt[] = {r, 0};
            const int32_t mzAt[] = {r, 1};
            array.putElement(enabledAt, Variant(rows[static_cast<size_t>(r)].first ? -1.0 : 0.0));
            array.putElement(mzAt, Variant(rows[static_cast<size_t>(r)].second));
        }
        c.referenceMasses[static_cast<size_t>(polarity)] = Variant(std::move(array));
    }

    static void readLocations(pugi::xml_node list, MSConfiguration& c) {
        if (!list)
            return;
        allowOnly(list, {});
        for (const pugi::xml_node node : itemsOf(list, "Location")) {
            allowOnly(node, {"path", "type", "value"});
            const std::string path = upperAscii(requiredText(node, "path"));
            MSParameter p;
            p.name = path;
            p.type = static_cast<int32_t>(integer(node, "type", 1, 5, kMSTypeString));
            c.locations.emplace_back(path,
                                     scalarValue(node, "value", p, p.type, text(node, "value")));
        }
    }

    void readList(pugi::xml_node list, const char* item, MSParameterKind kind, MSConfiguration& c) {
        if (!list)
            return;
        allowOnly(list, {});
        std::vector<std::pair<pugi::xml_node, size_t>> constrained;
        for (const pugi::xml_node node : itemsOf(list, item)) {
            MSParameter p = readParameter(node, kind, c);
            const int32_t at = static_cast<int32_t>(c.parameters(kind).size());
            if (node.attribute("index") && integer(node, "index", 0, INT32_MAX, 0) != at)
                refuse(node, "index",
                       p.name + " says index " + text(node, "index") + " but stands at " +
                           std::to_string(at));
            const int32_t earlier = c.indexOf(kind, p.name);
            if (earlier >= 0)
                refuse(node, "name",
                       std::string("the ") + kindName(kind) + " name \"" + p.name +
                           "\" is given twice (first on line " +
                           std::to_string(c.parameter(kind, earlier)->line) + ")");
            if (node.attribute("role")) {
                const int64_t role = integer(node, "role", 0, kSpecialSetpointRoles - 1, 0);
                int32_t& holder = c.specialSetpoints[static_cast<size_t>(role)];
                if (holder >= 0)
                    refuse(node, "role",
                           "role " + std::to_string(role) + " is given twice (first " +
                               c.parameter(kind, holder)->name + ")");
                holder = at;
            }
            if (node.child("Constraint"))
                constrained.emplace_back(node, static_cast<size_t>(at));
            c.add(kind, std::move(p));
        }
        // Partners may stand anywhere in the list: resolve after all are read.
        for (const auto& [node, at] : constrained)
            readConstraints(node, kind, c, at);
    }

    MSParameter readParameter(pugi::xml_node node, MSParameterKind kind, const MSConfiguration& c) {
        switch (kind) {
        case MSParameterKind::Setpoint:
            allowOnly(node, {"index", "name", "label", "units", "description", "type", "min", "max",
                             "resolution", "default", "format", "printFormat", "flags", "sources",
                             "polarities", "role"});
            break;
        case MSParameterKind::Actual:
            allowOnly(node, {"index", "name", "label", "units", "description", "type", "min", "max",
                             "default", "format", "printFormat", "flags", "tolerance"});
            break;
        case MSParameterKind::Calibration:
            allowOnly(node, {"index", "name", "label", "units", "description", "type", "default",
                             "format", "printFormat"});
            break;
        case MSParameterKind::DataDependent:
            allowOnly(node, {"index", "name", "label", "units", "description", "type", "min", "max",
                             "resolution", "default", "format", "printFormat", "flags"});
            break;
        }
        MSParameter p;
        p.line = doc_.position(node).line;
        p.name = requiredText(node, "name");
        p.label = text(node, "label", p.name.c_str());
        p.units = text(node, "units");
        p.description = text(node, "description");
        p.format = text(node, "format");
        const std::string type = requiredText(node, "type");
        const auto code = xmlParseInteger(type);
        if (!code || !isKnownMSValueType(static_cast<int32_t>(*code)))
            refuse(node, "type", "type=\"" + type + "\" of " + p.name + " is no known type code");
        p.type = static_cast<int32_t>(*code);
        p.printFormat = text(node, "printFormat",
                             p.type == kMSTypeDouble   ? "%.2f"
                             : p.type == kMSTypeString ? "%s"
                                                       : "%d");
        const auto min = number(node, "min");
        const auto max = number(node, "max");
        const auto resolution = number(node, "resolution");
        if ((min || max || resolution) && !isNumericType(p.type))
            refuse(node, nullptr, p.name + ": limits apply to numeric parameters only");
        p.min = min.value_or(kNoMinimum);
        p.max = max.value_or(kNoMaximum);
        p.resolution = resolution.value_or(kNoResolution);
        if (p.min > p.max)
            refuse(node, "max",
                   p.name + ": max " + xmlFormatDouble(p.max) + " lies below min " +
                       xmlFormatDouble(p.min));
        if (!(p.resolution > 0))
            refuse(node, "resolution", p.name + ": the resolution must be above 0");
        if (const auto tolerance = number(node, "tolerance")) {
            if (*tolerance < 0)
                refuse(node, "tolerance", p.name + ": the tolerance must not be negative");
            p.tolerance = *tolerance;
        }
        readFlags(node, kind, p);
        readSources(node, c, p);
        for (const std::string& item : split(text(node, "polarities"), ',')) {
            if (item.empty() && text(node, "polarities").empty())
                break;
            if (item != "0" && item != "1")
                refuse(node, "polarities", p.name + ": polarities are 0 and 1");
            p.polarities.push_back(item == "1" ? 1 : 0);
        }
        p.defaultValue = defaultOf(node, p);
        return p;
    }

    static void readFlags(pugi::xml_node node, MSParameterKind kind, MSParameter& p) {
        std::string flags = text(node, "flags");
        for (char& ch : flags)
            ch = ch == ',' || ch == '\t' ? ' ' : ch;
        for (const std::string& flag : split(flags, ' ')) {
            if (flag.empty())
                continue;
            const FlagSpec* found = nullptr;
            for (const FlagSpec& spec : kFlags)
                found = flag == spec.name ? &spec : found;
            const bool allowed =
                found && (kind == MSParameterKind::Setpoint ||
                          (kind == MSParameterKind::Actual && flag == "curve") ||
                          (kind == MSParameterKind::DataDependent && flag == "optimizable"));
            if (!allowed)
                refuse(node, "flags",
                       p.name + ": \"" + flag + "\" is no flag of a " + kindName(kind));
            p.*(found->field) = true;
        }
    }

    static void readSources(pugi::xml_node node, const MSConfiguration& c, MSParameter& p) {
        const std::string sources = text(node, "sources");
        if (sources.empty())
            return;
        for (const std::string& source : split(sources, ',')) {
            bool known = false;
            for (const std::string& chamber : c.sprayChambers)
                known = known || chamber == source;
            if (!known)
                refuse(node, "sources", p.name + ": \"" + source + "\" is no spray chamber");
            p.sources.push_back(source);
        }
    }

    static void readConstraints(pugi::xml_node node, MSParameterKind kind, MSConfiguration& c,
                                size_t at) {
        std::vector<SetpointConstraint> constraints;
        const MSParameter& owner = c.parameters(kind)[at];
        for (const pugi::xml_node child : itemsOf(node, "Constraint")) {
            allowOnly(child, {"compare", "with", "offset"});
            if (owner.type != kMSTypeLong && owner.type != kMSTypeDouble)
                refuse(child, nullptr,
                       owner.name + ": constraints apply to 32-bit and double parameters only");
            SetpointConstraint constraint;
            constraint.comparison = comparisonOf(child, requiredText(child, "compare"));
            const std::string with = requiredText(child, "with");
            constraint.otherIndex = c.indexOf(kind, with);
            if (constraint.otherIndex < 0)
                refuse(child, "with", owner.name + ": the partner \"" + with + "\" is unknown");
            const MSParameter& partner = *c.parameter(kind, constraint.otherIndex);
            if (constraint.otherIndex == static_cast<int32_t>(at) ||
                (partner.type != kMSTypeShort && partner.type != kMSTypeShortAlternative &&
                 partner.type != kMSTypeLong && partner.type != kMSTypeDouble))
                refuse(child, "with",
                       owner.name + ": the partner \"" + with + "\" must be another numeric " +
                           kindName(kind));
            constraint.offset = number(child, "offset").value_or(0.0);
            constraints.push_back(constraint);
        }
        c.setConstraints(kind, static_cast<int32_t>(at), std::move(constraints));
    }

    static void checkRoles(pugi::xml_node root, const MSConfiguration& c) {
        for (int32_t role = 0; role < kSpecialSetpointRoles; ++role) {
            const int32_t index = c.specialSetpoints[static_cast<size_t>(role)];
            if (index < 0)
                refuse(root.child("Setpoints") ? root.child("Setpoints") : root, nullptr,
                       "no setpoint has role " + std::to_string(role));
            const MSParameter& p = *c.parameter(MSParameterKind::Setpoint, index);
            const bool tune = role >= 3;
            const bool isSwitch = role == 2 || role == 5;
            const bool isPolarity = role == 0 || role == 3;
            std::string wrong;
            if (role != 1 && p.tuneDependent != tune)
                wrong = tune ? "must be tune-dependent" : "must not be tune-dependent";
            else if (isSwitch && p.type != kMSTypeBoolean)
                wrong = "must be Boolean";
            else if (isPolarity && p.type != kMSTypeShort && p.type != kMSTypeShortAlternative &&
                     p.type != kMSTypeLong)
                wrong = "must be a whole number";
            else if (isPolarity && p.polarityDependent)
                wrong = "must not depend on the polarity it selects";
            if (!wrong.empty()) {
                refuse(setpointNode(root, index), "role",
                       p.name + " has role " + std::to_string(role) + " and " + wrong);
            }
        }
    }

    static pugi::xml_node setpointNode(pugi::xml_node root, int32_t index) {
        int32_t at = 0;
        for (const pugi::xml_node node : root.child("Setpoints").children("Setpoint"))
            if (at++ == index)
                return node;
        return root;
    }

    const XmlDocument& doc_;
};

MSConfigurationLoad loadFrom(const XmlDocument& doc, const std::string& file) {
    MSConfigurationLoad result;
    try {
        result.configuration = Loader(doc).load(file);
    } catch (const Refusal& r) {
        const XmlPosition at = r.attribute ? doc.position(r.node.attribute(r.attribute), r.node)
                                           : doc.position(r.node);
        result.error = {file, at.line, at.column, r.message};
    } catch (const std::bad_alloc&) {
        result.error = {file, 0, 0, "not enough memory"};
    }
    return result;
}

} // namespace

const MSParameter* MSConfiguration::parameter(MSParameterKind kind, int32_t index) const {
    const auto& list = lists_[static_cast<size_t>(kind)];
    return index >= 0 && static_cast<size_t>(index) < list.size()
               ? &list[static_cast<size_t>(index)]
               : nullptr;
}

int32_t MSConfiguration::indexOf(MSParameterKind kind, std::string_view name) const {
    const auto& names = byName_[static_cast<size_t>(kind)];
    const auto found = names.find(std::string(name));
    return found == names.end() ? -1 : found->second;
}

const Variant* MSConfiguration::location(std::string_view upperCased) const {
    for (const auto& [path, value] : locations)
        if (path == upperCased)
            return &value;
    return nullptr;
}

void MSConfiguration::setConstraints(MSParameterKind kind, int32_t index,
                                     std::vector<SetpointConstraint> constraints) {
    lists_[static_cast<size_t>(kind)].at(static_cast<size_t>(index)).constraints =
        std::move(constraints);
}

void MSConfiguration::add(MSParameterKind kind, MSParameter parameter) {
    auto& list = lists_[static_cast<size_t>(kind)];
    byName_[static_cast<size_t>(kind)].emplace(parameter.name, static_cast<int32_t>(list.size()));
    list.push_back(std::move(parameter));
}

MSConfigurationLoad loadMSConfiguration(const std::string& path) {
    XmlDocument doc;
    MSConfigurationLoad result;
    if (!doc.loadFile(path, &result.error))
        return result;
    return loadFrom(doc, path);
}

MSConfigurationLoad parseMSConfiguration(std::string_view text, const std::string& file) {
    XmlDocument doc;
    MSConfigurationLoad result;
    if (!doc.loadText(text, &result.error)) {
        result.error.file = file;
        return result;
    }
    return loadFrom(doc, file);
}

std::string msConfigurationPath() {
    const char* configured = std::getenv("QTOF_MS_CONFIGURATION");
    if (configured && *configured)
        return configured;
    std::string folder;
    systemInfoItem(kSystemInfoInstallFolder, &folder);
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + kConfigurationFileName;
}
