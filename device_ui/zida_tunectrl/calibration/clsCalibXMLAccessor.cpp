// The empty calibration XML file (clsCalibXMLAccessor.h).
#include "calibration/clsCalibXMLAccessor.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shell/tuneCalls.h"
#include "trace.h"
#include "tuneFiles.h"
#include "vbcompat.h"

namespace {
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSkeletonLineBreak = "\r\n";
constexpr const char* kTuneFolderCopy = "DefaultMassCal1.xml";
constexpr int32_t kFileAccessError = 75;

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::optional<std::string> fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

std::string clsCalibXMLAccessor::IndentTabs(int16_t count) {
    return std::string(static_cast<size_t>(count > 0 ? count : 0), '\t');
}

void clsCalibXMLAccessor::appendText(Node& parent, const std::string& text) {
    auto node = std::make_unique<Node>();
    node->text = text;
    parent.children.push_back(std::move(node));
}

clsCalibXMLAccessor::Node& clsCalibXMLAccessor::AppendElement(int16_t level, Node& parent,
                                                              const std::string& name,
                                                              const std::string& text,
                                                              const std::string& attrName,
                                                              const std::string& attrValue) {
    appendText(parent, kSkeletonLineBreak + IndentTabs(level));
    auto element = std::make_unique<Node>();
    element->name = name;
    if (!text.empty())
        appendText(*element, text);
    if (!attrName.empty())
        element->attributes.emplace_back(attrName, attrValue);
    parent.children.push_back(std::move(element));
    return *parent.children.back();
}

clsCalibXMLAccessor::Node& clsCalibXMLAccessor::AppendDefaultCalibration(int16_t level,
                                                                         Node& parent, int16_t id) {
    Node& calibration = AppendElement(level, parent, "DefaultCalibration", "",
                                      "DefaultCalibrationID", std::to_string(id));
    AppendCalibrationStep1(calibration);
    AppendCalibrationStep2(calibration);
    appendText(calibration, kSkeletonLineBreak + IndentTabs(level));
    return calibration;
}

void clsCalibXMLAccessor::AppendCalibrationStep1(Node& parent) {
    Node& step = AppendElement(3, parent, "Step", "", "Number", "1");
    AppendElement(4, step, "CalibrationTechnique", "ExternalReference", "", "");
    AppendElement(4, step, "CalibrationFormula", "Traditional", "", "");
    AppendElement(4, step, "NumberOfCoefficients", "2", "", "");
    AppendElement(4, step, "ValueUseFlags", "0", "", "");
    Node& values = AppendElement(4, step, "Values", "", "", "");
    for (int number = 1; number <= 2; ++number)
        AppendElement(5, values, "Value", "", "Number", std::to_string(number));
    appendText(values, kSkeletonLineBreak + IndentTabs(4));
    AppendElement(4, step, "Weighting", "", "", "");
    appendText(step, kSkeletonLineBreak + IndentTabs(3));
}

void clsCalibXMLAccessor::AppendCalibrationStep2(Node& parent) {
    Node& step = AppendElement(3, parent, "Step", "", "Number", "2");
    AppendElement(4, step, "CalibrationTechnique", "ExternalReference", "", "");
    AppendElement(4, step, "CalibrationFormula", "Traditional", "", "");
    AppendElement(4, step, "NumberOfCoefficients", "8", "", "");
    AppendElement(4, step, "ValueUseFlags", "", "", "");
    Node& values = AppendElement(4, step, "Values", "", "", "");
    for (int number = 1; number <= 8; ++number)
        AppendElement(5, values, "Value", "", "Number", std::to_string(number));
    appendText(values, kSkeletonLineBreak + IndentTabs(4));
    appendText(step, kSkeletonLineBreak + IndentTabs(3));
}

void clsCalibXMLAccessor::write(const Node& node, std::string& out) {
    if (node.name.empty()) {
        out += escaped(node.text);
        return;
    }
    out += "<" + node.name;
    for (const auto& [name, value] : node.attributes)
        out += " " + name + "=\"" + escaped(value) + "\"";
    if (node.children.empty()) {
        out += "/>";
        return;
    }
    out += ">";
    for (const auto& child : node.children)
        write(*child, out);
    out += "</" + node.name + ">";
}

std::string clsCalibXMLAccessor::emptyCalibrationText() {
    Node root;
    root.name = "DefaultMassCalibration";
    // The root is made in the namespace (its default one) and declares the
    // prefix for the schema location.
    root.attributes = {{"xmlns", kSchemaInstance},
                       {"xmlns:xsi", kSchemaInstance},
                       {"xsi:noNamespaceSchemaLocation", "DefaultMassCal.xsd"}};
    appendText(root, kSkeletonLineBreak + IndentTabs(1));
    auto version = std::make_unique<Node>();
    version->name = "Version";
    appendText(*version, "1");
    root.children.push_back(std::move(version));
    Node& calibrations = AppendElement(1, root, "DefaultCalibrations", "", "", "");
    AppendDefaultCalibration(2, calibrations, 1);
    AppendDefaultCalibration(2, calibrations, 2);
    appendText(calibrations, kSkeletonLineBreak + IndentTabs(1));
    appendText(root, kSkeletonLineBreak);
    std::string out =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kSkeletonLineBreak;
    write(root, out);
    out += kSkeletonLineBreak;
    return out;
}

void clsCalibXMLAccessor::save(const std::string& text, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out)
        out.close();
    if (!out)
        throw VbError(kFileAccessError,
                      "Path/File access error: " + path + " (" + std::strerror(errno) + ")",
                      "clsCalibXMLAccessor");
}

void clsCalibXMLAccessor::WriteEmptyCalibrationXML(const std::string& filePath) {
    TraceObj trace;
    trace.TR_ENTRY(4, "WriteEmptyCalibrationXML");
    const std::string text = emptyCalibrationText();
    const std::string copy = tunePath(tunecalls::must(tuneFolder()) + kTuneFolderCopy);
    const std::optional<std::string> existing = fileText(copy);
    if (existing && *existing != text)
        trace.TR_PRINT("Keeping " + copy + ": it holds more than the empty skeleton");
    else
        save(text, copy);
    save(text, tunePath(filePath));
}
