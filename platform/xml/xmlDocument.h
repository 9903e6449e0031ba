// XML documents for the PC side's configuration data and tune files, on
// pugixml: loading from a file or a text (a failure names its line and
// column), XPath selection, the line of any node that came from the loaded
// text, and saving (to a temporary file renamed over the target, which keeps
// the target's permission bits, so that a reader never sees half a file).
// The pugixml document is reachable for everything else.
//
// Numbers in XML text are always read and written in the C locale, with
// from_chars and to_chars, whatever locale the process runs in: pugixml's
// own as_double and set(double) go through the C library's locale and are
// not used. A value type; not synchronised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

struct XmlError {
    std::string file; // empty for a text
    int line = 0;     // 1-based; 0 when no place applies
    int column = 0;   // 1-based
    std::string message;
    // "file:line:column: message" (the parts that are known).
    std::string text() const;
};

struct XmlPosition {
    int line = 0; // 0: not from the loaded text
    int column = 0;
};

// How a document reads and writes its text. Data keeps elements, attributes
// and their texts (no declaration, document type, comments, processing
// instructions or whitespace-only texts) and saves them indented by two
// spaces. Preserve keeps every node of the text, the whitespace between
// nodes included (outside the root element too), and saves the nodes as
// they stand: a file loaded and saved again is the same text, except where
// the document was changed, and except for what the parser resolves (line
// ends become line feeds, references such as &apos; their characters,
// single-quoted attributes double-quoted).
enum class XmlLayout { Data, Preserve };

class XmlDocument {
  public:
    XmlDocument() = default;
    explicit XmlDocument(XmlLayout layout) : layout_(layout) {}
    XmlLayout layout() const { return layout_; }

    bool loadFile(const std::string& path, XmlError* error = nullptr);
    bool loadText(std::string_view text, XmlError* error = nullptr);
    bool saveFile(const std::string& path, XmlError* error = nullptr) const;
    std::string text() const;

    pugi::xml_document& document() { return document_; }
    const pugi::xml_document& document() const { return document_; }
    pugi::xml_node root() const { return document_.document_element(); }
    const std::string& file() const { return file_; }

    // Where a node (or attribute) starts in the loaded text.
    XmlPosition position(pugi::xml_node node) const;
    XmlPosition position(pugi::xml_attribute attribute, pugi::xml_node owner) const;

    // Nodes of an XPath expression from the document (or `from`); an
    // attribute found stands for its element. An expression that does not
    // compile gives no nodes and the error (its column in the expression).
    std::vector<pugi::xml_node> select(std::string_view xpath, XmlError* error = nullptr) const;
    std::vector<pugi::xml_node> select(pugi::xml_node from, std::string_view xpath,
                                       XmlError* error = nullptr) const;
    pugi::xml_node selectOne(std::string_view xpath, XmlError* error = nullptr) const;

  private:
    bool parse(XmlError* error);
    void keepSpaceOutsideTheRoot();
    XmlPosition positionOf(ptrdiff_t offset) const;

    XmlLayout layout_ = XmlLayout::Data;
    // Preserve: the whitespace before each node outside the root element as
    // loaded (a node added later gets a line feed), and after the last.
    std::vector<std::pair<pugi::xml_node, std::string>> leadingSpace_;
    std::string trailingSpace_ = "\n";
    pugi::xml_document document_;
    std::string file_;
    std::string source_;
    std::vector<size_t> lineStarts_;
};

// Numbers and flags in the C locale. A text is read whole, blanks around it
// allowed: "2.5", " -1e3 ", "+4"; not "2,5", "0x10", "inf" or "". Integers
// must be whole and fit 64 bits. Flags: "true"/"false", "1"/"0", "yes"/"no"
// in any case.
std::optional<double> xmlParseDouble(std::string_view text);
std::optional<int64_t> xmlParseInteger(std::string_view text);
std::optional<bool> xmlParseBool(std::string_view text);
// The shortest text that reads back as the same double.
std::string xmlFormatDouble(double value);

// Typed reads of an attribute (or, with a null name, of the node's text):
// nullopt when it is missing or does not parse.
std::optional<double> xmlReadDouble(pugi::xml_node node, const char* attribute = nullptr);
std::optional<int64_t> xmlReadInteger(pugi::xml_node node, const char* attribute = nullptr);
std::optional<bool> xmlReadBool(pugi::xml_node node, const char* attribute = nullptr);
std::optional<std::string> xmlReadText(pugi::xml_node node, const char* attribute = nullptr);
// Typed writes; the attribute is added when missing.
void xmlWriteDouble(pugi::xml_node node, const char* attribute, double value);
void xmlWriteInteger(pugi::xml_node node, const char* attribute, int64_t value);
void xmlWriteBool(pugi::xml_node node, const char* attribute, bool value);
void xmlWriteText(pugi::xml_node node, const char* attribute, std::string_view value);
