// The text form of the editor's grid tables, for the clipboard (TAB between
// fields) and for text files (","): an optional title line, the captions of
// all columns, then one line per row, every line ended by CR LF and no field
// quoted. The parser reads lines split at CR LF with every "," taken as TAB,
// maps the line's columns onto the recordset's fields (by position, or by a
// header line naming at least two fields) and adds a row for each line whose
// texts fit the fields' types. Text files are UTF-8; numbers in text are read
// and written in the C locale. The control's members (tableMenu.h) call
// these with its services; they run on the user-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "clipboard.h"
#include "fileDialog.h"
#include "gridModel.h"
#include "recordset.h"

inline constexpr const char* kTableTextTab = "\t";
inline constexpr const char* kTableTextComma = ",";
inline constexpr const char* kTableTextLineEnd = "\r\n";
inline constexpr const char* kTextFileFilter = "Text File(*.csv;*.txt)|*.csv;*.txt|All (*.*)|*.*";
inline constexpr const char* kTextFileDefaultExtension = "*.csv;*.txt";
// Hide the read-only box, ask before overwriting, path and file must exist.
inline constexpr unsigned kTextFileDialogFlags = 6150;

// The parser's column map: in order, the position of a column in the line
// (from 0) and the field it goes to; keys (field names) compare without
// regard to case.
struct ColumnMapEntry {
    int position = 0;
    std::string field;
};
using ColumnMap = std::vector<ColumnMapEntry>;

// One entry per field, in field order, each at the field's own position.
ColumnMap startingColumnMap(const Recordset& recordset);

// The table text of the grid; selected rows only or all, in row order. An
// empty delimiter is TAB; an empty title writes no title line. A missing grid
// gives "".
std::string convertTableToText(const GridModel* grid, bool selectedRowsOnly,
                               const std::string& delimiter, const std::string& title);
// Replaces the clipboard's content with the table text (nothing for a missing grid).
void copyTableToClipboard(IClipboard& clipboard, const GridModel* grid, bool selectedRowsOnly,
                          const std::string& delimiter, const std::string& title);
bool clipboardHasText(const IClipboard& clipboard);

// A header line: when at least two of its texts name fields (without regard
// to case; a repeated text counts once) the map becomes those columns and the
// answer is True; otherwise the map stays.
bool parseHeaderLine(const Recordset& recordset, const std::string& line, ColumnMap& map,
                     const std::string& delimiter);
// True when the text at every mapped position fits its field's type: integer,
// single and double need a number, Boolean "TRUE", "FALSE" (any case) or a
// number, text takes anything (the empty text too).
bool lineMatchesColumns(const Recordset& recordset, const ColumnMap& map, const std::string& line,
                        const std::string& delimiter);

// Starts a new record of the grid's recordset holding the defaults of the
// grid's table and stores it (the menu's addDefaultRow).
using AddDefaultRow = std::function<void(Recordset& recordset)>;
// Adds a row to the grid's recordset for each accepted line of the text and
// answers how many; the redraw is off meanwhile. A text that a field cannot
// take leaves the field's default; a missing grid or data source adds nothing.
int pasteFromString(GridModel* grid, const std::string& text, const AddDefaultRow& addDefaultRow);

// The file dialog with the text filter at lastFolder, then the whole file read
// into text (open) or text written to it (save). False when the user
// cancelled or the file could not be read or written; on success lastFolder
// becomes the chosen file's folder with its trailing "/". A UTF-8 byte order
// mark at the start of a read file is dropped.
bool LoadSaveTextFile(IFileDialog& dialog, bool open, std::string& text, std::string& lastFolder);
