// clsCalibXMLAccessor: the empty calibration XML file of the calibration
// page. Root DefaultMassCalibration in the XML Schema instance namespace
// (declared as the default namespace and under the prefix xsi), Version 1,
// and two DefaultCalibration elements (ids 1 and 2), each with a two-value
// Step 1 and an eight-value Step 2 whose values are empty. Every element
// stands on a line of its own after CR LF and one tab per nesting level;
// elements without content are written empty ("<Value Number="1"/>").
// Readers address the elements by their plain names. Errors are VbErrors
// (75 for a file that cannot be written).
#pragma once

#include <memory>
#include <string>
#include <vector>

class clsCalibXMLAccessor {
  public:
    // Writes the skeleton at filePath, and as "DefaultMassCal1.xml" in the
    // tune folder first. An existing tune-folder copy that holds something
    // else than the skeleton (a user may have saved coefficients into it) is
    // kept; nothing of the system reads it.
    void WriteEmptyCalibrationXML(const std::string& filePath);

    // The skeleton's bytes.
    static std::string emptyCalibrationText();

  private:
    struct Node {
        std::string name; // empty for a text
        std::string text;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<std::unique_ptr<Node>> children;
    };

    static Node& AppendElement(int16_t level, Node& parent, const std::string& name,
                               const std::string& text, const std::string& attrName,
                               const std::string& attrValue);
    static Node& AppendDefaultCalibration(int16_t level, Node& parent, int16_t id);
    static void AppendCalibrationStep1(Node& parent);
    static void AppendCalibrationStep2(Node& parent);
    static std::string IndentTabs(int16_t count);
    static void appendText(Node& parent, const std::string& text);
    static void write(const Node& node, std::string& out);
    static void save(const std::string& text, const std::string& path);
};
