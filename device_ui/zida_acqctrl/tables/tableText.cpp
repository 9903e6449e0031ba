// Table text: writing a grid as lines of delimited texts, reading such lines
// back into its recordset, the clipboard and the text files.
#include "tables/tableText.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "methodAccess/inputValidation.h"
#include "shell/editorErrors.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
// The error numbers file access reports, as the scripting runtime numbers them.
constexpr int32_t kVbErrorFileNotFound = 53;
constexpr int32_t kVbErrorPermissionDenied = 70;
constexpr int32_t kVbErrorDeviceIO = 57;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
bool sameKey(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

// The texts between the separators; an empty text has no tokens.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> tokens;
    if (text.empty() || separator.empty()) {
        if (!text.empty())
            tokens.push_back(text);
        return tokens;
    }
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            tokens.push_back(text.substr(start));
            return tokens;
        }
        tokens.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string tokenAt(const std::vector<std::string>& tokens, int position) {
    return position >= 0 && position < static_cast<int>(tokens.size()) ? tokens[position]
                                                                       : std::string();
}

std::string joined(const std::vector<std::string>& texts, const std::string& delimiter) {
    std::string line;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            line += delimiter;
        line += texts[i];
    }
    return line + kTableTextLineEnd;
}

// What a cell contributes: the shown text of a value-list column, else its
// value as text; a cell without a value writes nothing.
std::string cellTextOf(const GridModel& grid, int row, int column) {
    if (grid.column(column).valueList && !grid.column(column).valueList->empty())
        return grid.cellText(row, column);
    const Variant value = grid.cellValue(row, column);
    if (value.vt() == VT_NULL || value.isEmpty())
        return {};
    const VbResult<std::string> text = CStr(value);
    if (!text)
        throw text.error();
    return text.value();
}

int fieldType(const Recordset& recordset, const std::string& name) {
    const int index = recordset.fieldIndex(name);
    return index < 0 ? -1 : recordset.field(index).type;
}

bool needsNumber(int type) {
    return type == adInteger || type == adSingle || type == adDouble;
}

// The value a pasted text stores into a field of the type, or nothing when
// the text does not convert (the field keeps its default).
std::optional<Variant> pastedValue(int type, const std::string& text) {
    switch (type) {
    case adInteger: {
        if (!IsNumeric(text))
            return std::nullopt;
        const VbResult<int16_t> whole = CInt(text);
        if (!whole)
            return std::nullopt;
        return Variant(static_cast<int32_t>(whole.value()));
    }
    case adDouble: {
        if (!IsNumeric(text))
            return std::nullopt;
        const VbResult<double> value = CDbl(text);
        if (!value)
            return std::nullopt;
        return Variant(value.value());
    }
    case adBoolean: {
        const std::string word = lower(text);
        if (word == "true" || word == "false")
            return Variant(text.c_str());
        const VbResult<int16_t> whole = CInt(text);
        if (!whole)
            return std::nullopt;
        return Variant(whole.value() != 0 ? "True" : "False");
    }
    default:
        return Variant(text.c_str());
    }
}

void traceError(const char* routine, const VbError& error) {
    TraceObj trace;
    trace.TR_PRINT(errorInText(routine, error));
}

std::string readWholeFile(const std::filesystem::path& path) {
    if (std::filesystem::is_directory(path))
        throw VbError(kVbErrorPermissionDenied, "Permission denied");
    if (!std::filesystem::exists(path))
        std::ofstream(path, std::ios::binary | std::ios::app);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw VbError(kVbErrorFileNotFound, "File not found");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw VbError(kVbErrorDeviceIO, "Device I/O error");
    if (text.starts_with(kUtf8ByteOrderMark))
        text.erase(0, kUtf8ByteOrderMark.size());
    return text;
}

void writeWholeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw VbError(kVbErrorPermissionDenied, "Permission denied");
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out)
        throw VbError(kVbErrorDeviceIO, "Device I/O error");
}

} // namespace

ColumnMap startingColumnMap(const Recordset& recordset) {
    ColumnMap map;
    for (int i = 0; i < recordset.fieldCount(); ++i)
        map.push_back({i, recordset.field(i).name});
    return map;
}

std::string convertTableToText(const GridModel* grid, bool selectedRowsOnly,
                               const std::string& delimiter, const std::string& title) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "convertTableToText");
    if (!grid)
        return {};
    const std::string separator = delimiter.empty() ? kTableTextTab : delimiter;
    try {
        std::string text;
        if (!title.empty())
            text += title + kTableTextLineEnd;
        std::vector<std::string> texts;
        for (int c = 0; c < grid->columnCount(); ++c)
            texts.push_back(grid->column(c).caption);
        text += joined(texts, separator);
        for (int row = grid->firstRow(); row >= 0; row = grid->nextRow(row)) {
            if (selectedRowsOnly && !grid->isRowSelected(row))
                continue;
            texts.clear();
            for (int c = 0; c < grid->columnCount(); ++c)
                texts.push_back(cellTextOf(*grid, row, c));
            text += joined(texts, separator);
        }
        return text;
    } catch (const VbError& error) {
        traceError("convertTableToText", error);
        return {};
    }
}

void copyTableToClipboard(IClipboard& clipboard, const GridModel* grid, bool selectedRowsOnly,
                          const std::string& delimiter, const std::string& title) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "copyTableToClipboard");
    if (!grid)
        return;
    clipboard.clear();
    clipboard.setText(convertTableToText(grid, selectedRowsOnly, delimiter, title));
}

bool clipboardHasText(const IClipboard& clipboard) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "clipboardHasText");
    return clipboard.hasText();
}

bool parseHeaderLine(const Recordset& recordset, const std::string& line, ColumnMap& map,
                     const std::string& delimiter) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "parseHeaderLine");
    ColumnMap found;
    const std::vector<std::string> tokens = split(line, delimiter);
    for (int position = 0; position < static_cast<int>(tokens.size()); ++position) {
        const std::string& token = tokens[position];
        const bool namesField =
            std::any_of(recordset.fields().begin(), recordset.fields().end(),
                        [&](const FieldInfo& field) { return upper(field.name) == upper(token); });
        const bool seen = std::any_of(found.begin(), found.end(), [&](const ColumnMapEntry& e) {
            return sameKey(e.field, token);
        });
        if (namesField && !seen)
            found.push_back({position, token});
    }
    if (found.size() < 2)
        return false;
    map = std::move(found);
    return true;
}

bool lineMatchesColumns(const Recordset& recordset, const ColumnMap& map, const std::string& line,
                        const std::string& delimiter) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "lineMatchesColumns");
    const std::vector<std::string> tokens = split(line, delimiter);
    for (const ColumnMapEntry& entry : map) {
        const std::string token = upper(tokenAt(tokens, entry.position));
        const int type = fieldType(recordset, entry.field);
        if (type < 0)
            return false;
        if (needsNumber(type) && !IsNumeric(token))
            return false;
        if (type == adBoolean && token != "FALSE" && token != "TRUE" && !IsNumeric(token))
            return false;
    }
    return true;
}

int pasteFromString(GridModel* grid, const std::string& text, const AddDefaultRow& addDefaultRow) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "pasteFromString");
    if (!grid)
        return 0;
    grid->setRedraw(false);
    const std::shared_ptr<Recordset> recordset = grid->dataSource();
    if (!recordset) {
        grid->setRedraw(true);
        return 0;
    }
    std::string tabbed = text;
    std::replace(tabbed.begin(), tabbed.end(), ',', '\t');
    ColumnMap map = startingColumnMap(*recordset);
    bool headerFound = false;
    int count = 0;
    std::vector<std::string> lines = split(tabbed, kTableTextLineEnd);
    // The line end of the last line starts no line of its own.
    if (lines.size() > 1 && lines.back().empty())
        lines.pop_back();
    for (const std::string& line : lines) {
        if (lineMatchesColumns(*recordset, map, line, kTableTextTab)) {
            const int before = recordset->recordCount();
            addDefaultRow(*recordset);
            // The pasted texts go into the new record: the one still being
            // added, or the one just stored at the end (then the current
            // one). Without either no row came to be, and no existing row
            // may be written over.
            const bool added = recordset->addingNew() || (recordset->recordCount() == before + 1 &&
                                                          recordset->absolutePosition() == before);
            if (added) {
                const std::vector<std::string> tokens = split(line, kTableTextTab);
                for (const ColumnMapEntry& entry : map) {
                    const std::string token = tokenAt(tokens, entry.position);
                    if (token.empty())
                        continue;
                    const std::optional<Variant> value =
                        pastedValue(fieldType(*recordset, entry.field), token);
                    if (value)
                        recordset->setValue(entry.field, *value); // refused: the default stays
                }
                if (SUCCEEDED(recordset->update()))
                    ++count;
            }
        }
        if (!headerFound && count == 0 && parseHeaderLine(*recordset, line, map, kTableTextTab))
            headerFound = true;
    }
    grid->setRedraw(true);
    return count;
}

bool LoadSaveTextFile(IFileDialog& dialog, bool open, std::string& text, std::string& lastFolder) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "LoadSaveTextFile");
    FileDialogRequest request;
    request.mode = open ? FileDialogMode::Open : FileDialogMode::Save;
    request.flags = kTextFileDialogFlags;
    request.fileName.clear();
    request.defaultExtension = kTextFileDefaultExtension;
    request.filter = kTextFileFilter;
    request.initialFolder = lastFolder;
    const std::optional<std::string> chosen = dialog.show(request);
    if (!chosen || chosen->empty())
        return false;
    try {
        const std::filesystem::path path(*chosen);
        if (open)
            text = readWholeFile(path);
        else
            writeWholeFile(path, text);
        std::string folder = std::filesystem::absolute(path).parent_path().string();
        if (!folder.ends_with('/'))
            folder += '/';
        lastFolder = folder;
        return true;
    } catch (const VbError& error) {
        traceError("LoadSaveTextFile", error);
        return false;
    } catch (const std::filesystem::filesystem_error& error) {
        traceError("LoadSaveTextFile", VbError(kVbErrorDeviceIO, error.what()));
        return false;
    }
}
