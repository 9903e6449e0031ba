// The calibrant mass lists of one file (see CalMassList.h).
#include "calibration/CalMassList.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "setpoints/tuneValueRules.h"
#include "tuneErrors.h"
#include "tuneFiles.h"
#include "tuneFiles/documentTypeValidation.h"
#include "vbcompat.h"

namespace {

using tunevalues::splitAt;

constexpr int32_t kMassListError = -1;
constexpr const char* kCalMassListSource = "TOFTuneLib.CalMassList";
constexpr const char* kRoot = "ZIDA_MassListConfiguration";
constexpr const char* kConfiguration = "Configuration";
constexpr const char* kIonSource = "IonSource";
constexpr const char* kIonPolarity = "IonPolarity";
constexpr const char* kMassList = "MassList";
constexpr const char* kMass = "mass";
constexpr const char* kUsed = "Used";

VbError massListError(std::string description) {
    return VbError(kMassListError, std::move(description), kCalMassListSource);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The Configuration elements of a source and polarity, by exact attribute
// values (a missing attribute matches nothing), in document order.
std::vector<pugi::xml_node> configurations(const XmlDocument& document, const std::string& source,
                                           const std::string& polarity) {
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node configuration : document.root().children(kConfiguration)) {
        const pugi::xml_attribute s = configuration.attribute(kIonSource);
        const pugi::xml_attribute p = configuration.attribute(kIonPolarity);
        if (s && p && source == s.value() && polarity == p.value())
            found.push_back(configuration);
    }
    return found;
}

// The mass elements of a Configuration's MassList children, in document order.
template <class Visit>
void forEachMass(pugi::xml_node configuration, Visit&& visit) {
    for (const pugi::xml_node list : configuration.children(kMassList))
        for (const pugi::xml_node mass : list.children(kMass))
            visit(mass);
}

struct MassLine {
    std::string used;
    std::string mass;
};

// Every line of a list text as Used and mass text; a line without a tab or
// an empty one is -1 naming the list and the line (1-based).
std::vector<MassLine> massLines(std::string_view text, const std::string& source,
                                const std::string& polarity) {
    std::vector<MassLine> lines;
    const std::vector<std::string_view> texts = splitAt(text, '\n');
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::vector<std::string_view> parts = splitAt(texts[i], '\t');
        if (parts.size() >= 2) {
            lines.push_back({std::string(parts[0]), std::string(parts[1])});
            continue;
        }
        const std::string where = "Save mass list file: line " + std::to_string(i + 1) +
                                  " of the mass list for source " + source + " and " + polarity +
                                  " polarity ";
        throw massListError(texts[i].empty()
                                ? where + "is empty"
                                : where + "has no tab between its Used flag and its mass: \"" +
                                      std::string(texts[i]) + "\"");
    }
    return lines;
}

bool isBlank(pugi::xml_node node) {
    if (node.type() != pugi::node_pcdata)
        return false;
    for (const char* c = node.value(); *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    return true;
}

// The whitespace text of a blank node, or nothing.
std::optional<std::string> blankText(pugi::xml_node node) {
    return isBlank(node) ? std::optional<std::string>(node.value()) : std::nullopt;
}

// Replaces the first MassList below the Configuration (any depth) by one of
// the lines, appended as the Configuration's last element. The whitespace
// around the replaced list (its indentation, that of its masses and of its
// end tag) is given to the new one, so that rewriting an unchanged list
// gives back the same text; a Configuration without a MassList gets one
// indented as its last element is.
void rebuildMassListElement(pugi::xml_node configuration, const std::vector<MassLine>& lines) {
    std::optional<std::string> before; // the list's indentation
    std::optional<std::string> massIndent;
    std::optional<std::string> endIndent;
    const pugi::xml_node old = configuration.find_node([](pugi::xml_node n) {
        return n.type() == pugi::node_element && std::strcmp(n.name(), kMassList) == 0;
    });
    if (old) {
        before = blankText(old.previous_sibling());
        if (before)
            old.parent().remove_child(old.previous_sibling());
        const pugi::xml_node firstMass = old.child(kMass);
        if (firstMass) {
            massIndent = blankText(firstMass.previous_sibling());
            endIndent = blankText(old.last_child());
        }
        old.parent().remove_child(old);
    } else {
        pugi::xml_node last = configuration.last_child();
        while (last && last.type() != pugi::node_element)
            last = last.previous_sibling();
        if (last)
            before = blankText(last.previous_sibling());
    }
    if (before && !massIndent) {
        massIndent = *before + "  ";
        endIndent = before;
    }

    // In front of the whitespace before the Configuration's end tag.
    const pugi::xml_node end = configuration.last_child();
    const bool beforeEnd = isBlank(end);
    if (before) {
        pugi::xml_node indent = beforeEnd
                                    ? configuration.insert_child_before(pugi::node_pcdata, end)
                                    : configuration.append_child(pugi::node_pcdata);
        indent.set_value(before->c_str());
    }
    pugi::xml_node list = beforeEnd ? configuration.insert_child_before(kMassList, end)
                                    : configuration.append_child(kMassList);
    for (const MassLine& line : lines) {
        if (massIndent)
            list.append_child(pugi::node_pcdata).set_value(massIndent->c_str());
        pugi::xml_node mass = list.append_child(kMass);
        mass.append_attribute(kUsed).set_value(line.used.c_str());
        if (!line.mass.empty())
            mass.append_child(pugi::node_pcdata).set_value(line.mass.c_str());
    }
    if (endIndent && !lines.empty())
        list.append_child(pugi::node_pcdata).set_value(endIndent->c_str());
}

SafeArray stringArray(const std::vector<std::string>& texts) {
    SafeArray array = SafeArray::vector(VT_BSTR, static_cast<uint32_t>(texts.size()));
    std::span<Bstr> elements = array.data<Bstr>();
    for (size_t i = 0; i < texts.size(); ++i)
        elements[i] = Bstr(texts[i]);
    return array;
}

} // namespace

CalMassList::CalMassList() {
    ostrabel::modStartup();
}

std::string CalMassList::GetMassListKey(const std::string& source, const std::string& polarity) {
    return source + "|" + polarity;
}

XmlDocument CalMassList::LoadMassListDocument(const std::string& fileName) {
    const std::string path = tunePath(fileName);
    XmlDocument document(XmlLayout::Preserve);
    XmlError error;
    if (!document.loadFile(path, &error)) {
        if (error.line == 0)
            throw massListError("Failed to open mass list file: " + fileName);
        throw massListError(fileName + " is not a valid Mass List file.\r\nline " +
                            std::to_string(error.line) + ", column " +
                            std::to_string(error.column) + ": " + error.message);
    }
    for (const pugi::xml_node node : document.document().children())
        if (node.type() == pugi::node_doctype) {
            if (const std::optional<std::string> violation = documentTypeViolation(path))
                throw massListError(fileName + " is not a valid Mass List file.\r\n" + *violation);
            break;
        }
    if (std::strcmp(document.root().name(), kRoot) != 0)
        throw massListError(fileName + " is not a valid Mass List file.");
    return document;
}

void CalMassList::requireOpen() const {
    if (!document_ || !lists_ || !changed_)
        throw VbError(91, "Object variable or With block variable not set");
}

CalMassList::List* CalMassList::findList(const std::string& key) {
    for (List& list : *lists_)
        if (equalsIgnoringCase(list.key, key))
            return &list;
    return nullptr;
}

CalMassList::List& CalMassList::list(const std::string& source, const std::string& polarity) {
    const std::string key = GetMassListKey(source, polarity);
    if (List* stored = findList(key))
        return *stored;
    return lists_->emplace_back(List{key, source, polarity, ""});
}

CalMassList::ChangedFlag& CalMassList::changedFlag(const std::string& key,
                                                   const std::string& source,
                                                   const std::string& polarity) {
    for (ChangedFlag& flag : *changed_)
        if (flag.key == key)
            return flag;
    return changed_->emplace_back(ChangedFlag{key, source, polarity, false});
}

std::vector<double> CalMassList::getMassListArrayFromFile(const std::string& fileName,
                                                          const std::string& sourceType,
                                                          const std::string& polarity) {
    // A document of its own: the open one and its lists are not touched.
    const XmlDocument document = LoadMassListDocument(fileName);
    std::vector<pugi::xml_node> masses;
    for (const pugi::xml_node configuration : configurations(document, sourceType, polarity))
        forEachMass(configuration, [&](pugi::xml_node mass) { masses.push_back(mass); });
    if (masses.empty())
        throw massListError("Mass list for source " + sourceType + " and " + polarity +
                            " polarity not found");
    std::vector<double> values;
    for (const pugi::xml_node mass : masses) {
        const VbResult<double> value = CDbl(xmlNodeText(mass));
        if (!value)
            throw value.error();
        values.push_back(value.value());
    }
    return values;
}

void CalMassList::openMassListFile(const std::string& fileName) {
    document_ = LoadMassListDocument(fileName); // a failed load keeps the open file
    lists_.emplace();
    changed_.emplace();
    for (const pugi::xml_node configuration : document_->root().children(kConfiguration)) {
        const pugi::xml_attribute source = configuration.attribute(kIonSource);
        const pugi::xml_attribute polarity = configuration.attribute(kIonPolarity);
        if (!source || !polarity)
            throw VbError::fromNumber(kVbErrorInvalidUseOfNull);
        std::string text;
        bool first = true;
        forEachMass(configuration, [&](pugi::xml_node mass) {
            const pugi::xml_attribute used = mass.attribute(kUsed);
            if (!used)
                throw VbError::fromNumber(kVbErrorInvalidUseOfNull);
            text += (first ? "" : "\n") + std::string(used.value()) + "\t" + xmlNodeText(mass);
            first = false;
        });
        list(source.value(), polarity.value()).text = text;
        changedFlag(GetMassListKey(source.value(), polarity.value()), source.value(),
                    polarity.value())
            .changed = false;
    }
}

void CalMassList::closeMassListFile() {
    document_.reset();
    lists_.reset();
    changed_.reset();
}

void CalMassList::saveMassListToFile(const std::string& fileName) {
    if (fileName.empty())
        throw massListError(
            "Save mass list file: A file name other than the default was not specified");
    requireOpen();
    // Every line of every list to be written is checked before the document
    // changes: a bad line leaves the document, the flags and the file alone.
    struct Rebuild {
        pugi::xml_node configuration;
        std::vector<MassLine> lines;
    };
    std::vector<std::optional<Rebuild>> rebuilds;
    for (const ChangedFlag& flag : *changed_) {
        std::optional<Rebuild>& rebuild = rebuilds.emplace_back();
        if (!flag.changed)
            continue;
        const std::vector<pugi::xml_node> found =
            configurations(*document_, flag.source, flag.polarity);
        if (found.empty())
            continue; // a list the document does not hold is never written
        const List* stored = findList(flag.key);
        rebuild = Rebuild{found.front(),
                          massLines(stored ? stored->text : "", flag.source, flag.polarity)};
    }
    for (size_t i = 0; i < rebuilds.size(); ++i) {
        ChangedFlag& flag = (*changed_)[i];
        if (!flag.changed)
            continue;
        if (rebuilds[i])
            rebuildMassListElement(rebuilds[i]->configuration, rebuilds[i]->lines);
        flag.changed = false;
    }
    XmlError error;
    if (!document_->saveFile(tunePath(fileName), &error))
        throw VbError(vbErrorNumber(E_FAIL), "XML save failed: " + error.text(),
                      kCalMassListSource);
    anyChanged_ = false;
}

std::vector<std::string> CalMassList::getMassListArray(const std::string& sourceType,
                                                       const std::string& polarity) {
    const std::string text = getMassList(sourceType, polarity);
    std::vector<std::string> lines;
    for (const std::string_view line : splitAt(text, '\n'))
        lines.emplace_back(line);
    return lines;
}

std::string CalMassList::getMassList(const std::string& sourceType, const std::string& polarity) {
    requireOpen();
    return list(sourceType, polarity).text;
}

void CalMassList::updateMassList(const std::string& sourceType, const std::string& polarity,
                                 const std::string& massList) {
    requireOpen();
    List& stored = list(sourceType, polarity);
    const bool differs = stored.text != massList;
    stored.text = massList;
    if (!differs)
        return;
    // Under the stored spelling: the save looks its Configuration up exactly.
    changedFlag(stored.key, stored.source, stored.polarity).changed = true;
    anyChanged_ = true;
}

bool CalMassList::isMassListDirty(const std::string& sourceType, const std::string& polarity) {
    requireOpen();
    const std::string key = GetMassListKey(sourceType, polarity);
    if (const List* stored = findList(key))
        return changedFlag(stored->key, stored->source, stored->polarity).changed;
    return changedFlag(key, sourceType, polarity).changed;
}

HRESULT CalMassList::GetMassListArrayFromFile(const Bstr& fileName, const Bstr& sourceType,
                                              const Bstr& polarity, SafeArray* masses) {
    if (!masses)
        return E_POINTER;
    return vbCall([&] {
        const std::vector<double> values =
            getMassListArrayFromFile(fileName.str(), sourceType.str(), polarity.str());
        SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
        std::copy(values.begin(), values.end(), array.data<double>().begin());
        *masses = std::move(array);
    });
}

HRESULT CalMassList::OpenMassListFile(const Bstr& fileName) {
    return vbCall([&] { openMassListFile(fileName.str()); });
}

HRESULT CalMassList::CloseMassListFile() {
    closeMassListFile();
    return S_OK;
}

HRESULT CalMassList::SaveMassListToFile(const Bstr& fileName) {
    return vbCall([&] { saveMassListToFile(fileName.str()); });
}

HRESULT CalMassList::GetMassListArray(const Bstr& sourceType, const Bstr& polarity,
                                      SafeArray* lines) {
    if (!lines)
        return E_POINTER;
    return vbCall(
        [&] { *lines = stringArray(getMassListArray(sourceType.str(), polarity.str())); });
}

HRESULT CalMassList::GetMassList(const Bstr& sourceType, const Bstr& polarity, Bstr* massList) {
    if (!massList)
        return E_POINTER;
    return vbCall([&] { *massList = Bstr(getMassList(sourceType.str(), polarity.str())); });
}

HRESULT CalMassList::UpdateMassList(const Bstr& sourceType, const Bstr& polarity,
                                    const Bstr& massList) {
    return vbCall([&] { updateMassList(sourceType.str(), polarity.str(), massList.str()); });
}

HRESULT CalMassList::IsMassListDirty(const Bstr& sourceType, const Bstr& polarity, bool* dirty) {
    if (!dirty)
        return E_POINTER;
    return vbCall([&] { *dirty = isMassListDirty(sourceType.str(), polarity.str()); });
}

HRESULT CalMassList::AnyMassListsDirty(bool* dirty) {
    if (!dirty)
        return E_POINTER;
    *dirty = anyChanged_;
    return S_OK;
}
