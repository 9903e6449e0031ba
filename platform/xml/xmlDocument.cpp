// XML documents on pugixml with C-locale numbers (see xmlDocument.h).
#include "xmlDocument.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Without a leading "+", which from_chars does not take; a sign may not be doubled.
std::string_view unsigned_(std::string_view text) {
    if (!text.empty() && text.front() == '+' && (text.size() == 1 || text[1] != '-'))
        text.remove_prefix(1);
    return text;
}

bool lowerEquals(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

const char* valueOf(pugi::xml_node node, const char* attribute, bool* present) {
    if (attribute) {
        const pugi::xml_attribute a = node.attribute(attribute);
        *present = !a.empty();
        return a.value();
    }
    *present = !node.empty();
    return node.text().get();
}

void setValue(pugi::xml_node node, const char* attribute, const std::string& value) {
    if (!attribute) {
        node.text().set(value.c_str());
        return;
    }
    pugi::xml_attribute a = node.attribute(attribute);
    if (!a)
        a = node.append_attribute(attribute);
    a.set_value(value.c_str());
}

class StringWriter : public pugi::xml_writer {
  public:
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

} // namespace

std::string XmlError::text() const {
    std::string out = file;
    if (line > 0) {
        out += (out.empty() ? "line " : ":") + std::to_string(line);
        if (column > 0)
            out += ":" + std::to_string(column);
    }
    return out.empty() ? message : out + ": " + message;
}

bool XmlDocument::loadFile(const std::string& path, XmlError* error) {
    file_ = path;
    const std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) {
        document_.reset();
        source_.clear();
        lineStarts_.clear();
        if (error)
            *error = {path, 0, 0, "cannot open the file"};
        return false;
    }
    // The whole file, read in large blocks straight into the text (the
    // settings files are read again at every check that asks for a fresh
    // value).
    source_.clear();
    char block[16384];
    for (size_t got; (got = std::fread(block, 1, sizeof block, in.get())) > 0;)
        source_.append(block, got);
    return parse(error);
}

bool XmlDocument::loadText(std::string_view text, XmlError* error) {
    file_.clear();
    source_.assign(text);
    return parse(error);
}

bool XmlDocument::parse(XmlError* error) {
    lineStarts_.assign(1, 0);
    const std::string_view text(source_);
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1))
        lineStarts_.push_back(at + 1);
    const unsigned options = layout_ == XmlLayout::Preserve
                                 ? pugi::parse_full | pugi::parse_ws_pcdata
                                 : pugi::parse_default;
    const pugi::xml_parse_result result =
        document_.load_buffer(source_.data(), source_.size(), options);
    leadingSpace_.clear();
    trailingSpace_ = "\n";
    if (result && layout_ == XmlLayout::Preserve)
        keepSpaceOutsideTheRoot();
    if (result)
        return true;
    if (error) {
        // On input that ends inside a tag the parser reports an offset past
        // the end; the error then stands at the end of the text.
        const ptrdiff_t end = static_cast<ptrdiff_t>(source_.size());
        const XmlPosition at = positionOf(std::min(result.offset, end));
        *error = {file_, at.line, at.column, result.description()};
    }
    return false;
}

void XmlDocument::keepSpaceOutsideTheRoot() {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // The first node has none (one added before it later gets a line feed).
    for (pugi::xml_node node = document_.first_child().next_sibling(); node;
         node = node.next_sibling()) {
        // A node's place is its name or value, just behind its "<".
        const ptrdiff_t offset = node.offset_debug();
        if (offset <= 0 || static_cast<size_t>(offset) > source_.size())
            continue;
        const size_t start = source_.rfind('<', static_cast<size_t>(offset));
        if (start == std::string::npos)
            continue;
        size_t space = start;
        while (space > 0 && blank(source_[space - 1]))
            --space;
        leadingSpace_.emplace_back(node, source_.substr(space, start - space));
    }
    size_t end = source_.size();
    while (end > 0 && blank(source_[end - 1]))
        --end;
    trailingSpace_ = source_.substr(end);
}

XmlPosition XmlDocument::positionOf(ptrdiff_t offset) const {
    if (offset < 0 || lineStarts_.empty() || static_cast<size_t>(offset) > source_.size())
        return {};
    const auto next =
        std::upper_bound(lineStarts_.begin(), lineStarts_.end(), static_cast<size_t>(offset));
    const size_t line = static_cast<size_t>(next - lineStarts_.begin());
    return {static_cast<int>(line),
            static_cast<int>(static_cast<size_t>(offset) - lineStarts_[line - 1] + 1)};
}

XmlPosition XmlDocument::position(pugi::xml_node node) const {
    return node ? positionOf(node.offset_debug()) : XmlPosition{};
}

XmlPosition XmlDocument::position(pugi::xml_attribute attribute, pugi::xml_node owner) const {
    // pugixml keeps no place for attributes: find the name in the element's tag.
    XmlPosition at = position(owner);
    if (!attribute || at.line == 0)
        return at;
    const ptrdiff_t start = owner.offset_debug();
    const size_t close = source_.find('>', static_cast<size_t>(start));
    const std::string name = std::string(attribute.name());
    for (size_t i = source_.find(name, static_cast<size_t>(start)); i < close;
         i = source_.find(name, i + 1)) {
        const char before = i > 0 ? source_[i - 1] : ' ';
        const size_t after = source_.find_first_not_of(" \t\r\n", i + name.size());
        if ((before == ' ' || before == '\t' || before == '\r' || before == '\n') &&
            after < source_.size() && source_[after] == '=')
            return positionOf(static_cast<ptrdiff_t>(i));
    }
    return at;
}

std::vector<pugi::xml_node> XmlDocument::select(std::string_view xpath, XmlError* error) const {
    return select(document_, xpath, error);
}

std::vector<pugi::xml_node> XmlDocument::select(pugi::xml_node from, std::string_view xpath,
                                                XmlError* error) const {
    std::vector<pugi::xml_node> nodes;
    try {
        const pugi::xpath_query query(std::string(xpath).c_str());
        for (const pugi::xpath_node& found : query.evaluate_node_set(from))
            nodes.push_back(found.node() ? found.node() : found.parent());
    } catch (const pugi::xpath_exception& e) {
        if (error)
            *error = {"", 1, static_cast<int>(e.result().offset) + 1,
                      std::string(e.result().description()) + " in XPath \"" + std::string(xpath) +
                          "\""};
    }
    return nodes;
}

pugi::xml_node XmlDocument::selectOne(std::string_view xpath, XmlError* error) const {
    const std::vector<pugi::xml_node> nodes = select(xpath, error);
    return nodes.empty() ? pugi::xml_node() : nodes.front();
}

bool XmlDocument::saveFile(const std::string& path, XmlError* error) const {
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out)
            out << text();
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            if (error)
                *error = {path, 0, 0, "cannot write the file"};
            return false;
        }
    }
    // The replacement keeps the permission bits of the file it replaces.
    struct stat existing;
    if (::stat(path.c_str(), &existing) == 0)
        ::chmod(temporary.c_str(), existing.st_mode & 07777);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        if (error)
            *error = {path, 0, 0, "cannot replace the file"};
        return false;
    }
    return true;
}

std::string XmlDocument::text() const {
    StringWriter writer;
    if (layout_ == XmlLayout::Data) {
        document_.save(writer, "  ");
        return writer.text;
    }
    for (const pugi::xml_node node : document_.children()) {
        const auto kept = std::find_if(leadingSpace_.begin(), leadingSpace_.end(),
                                       [&](const auto& entry) { return entry.first == node; });
        if (kept != leadingSpace_.end())
            writer.text += kept->second;
        else if (node != document_.first_child())
            writer.text += "\n";
        node.print(writer, "", pugi::format_raw);
    }
    writer.text += trailingSpace_;
    return writer.text;
}

std::optional<double> xmlParseDouble(std::string_view text) {
    text = unsigned_(trimmed(text));
    double value = 0.0;
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || done.ec != std::errc() || done.ptr != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> xmlParseInteger(std::string_view text) {
    text = unsigned_(trimmed(text));
    int64_t value = 0;
    const auto done = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || done.ec != std::errc() || done.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<bool> xmlParseBool(std::string_view text) {
    text = trimmed(text);
    if (lowerEquals(text, "true") || lowerEquals(text, "yes") || text == "1")
        return true;
    if (lowerEquals(text, "false") || lowerEquals(text, "no") || text == "0")
        return false;
    return std::nullopt;
}

std::string xmlFormatDouble(double value) {
    char text[32];
    const auto done = std::to_chars(text, text + sizeof text, value);
    return std::string(text, done.ptr);
}

std::optional<double> xmlReadDouble(pugi::xml_node node, const char* attribute) {
    bool present = false;
    const char* value = valueOf(node, attribute, &present);
    return present ? xmlParseDouble(value) : std::nullopt;
}

std::optional<int64_t> xmlReadInteger(pugi::xml_node node, const char* attribute) {
    bool present = false;
    const char* value = valueOf(node, attribute, &present);
    return present ? xmlParseInteger(value) : std::nullopt;
}

std::optional<bool> xmlReadBool(pugi::xml_node node, const char* attribute) {
    bool present = false;
    const char* value = valueOf(node, attribute, &present);
    return present ? xmlParseBool(value) : std::nullopt;
}

std::optional<std::string> xmlReadText(pugi::xml_node node, const char* attribute) {
    bool present = false;
    const char* value = valueOf(node, attribute, &present);
    return present ? std::optional<std::string>(value) : std::nullopt;
}

void xmlWriteDouble(pugi::xml_node node, const char* attribute, double value) {
    setValue(node, attribute, xmlFormatDouble(value));
}

void xmlWriteInteger(pugi::xml_node node, const char* attribute, int64_t value) {
    setValue(node, attribute, std::to_string(value));
}

void xmlWriteBool(pugi::xml_node node, const char* attribute, bool value) {
    setValue(node, attribute, value ? "true" : "false");
}

void xmlWriteText(pugi::xml_node node, const char* attribute, std::string_view value) {
    setValue(node, attribute, std::string(value));
}
