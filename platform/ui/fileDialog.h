// The file dialog of the form runtime: open or save, a filter in the
// common dialog's form ("Text File(*.csv;*.txt)|*.csv;*.txt|All (*.*)|*.*":
// description and patterns in pairs, "|" between), an initial folder, a file
// name, a default extension and the common dialog's flags. show() answers the
// chosen file's path, or nothing when the user cancelled. The view supplies
// the desktop's dialog (platform/ui/qt); tests use ScriptedFileDialog.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Flags of the common dialog (they combine: 6150 = 0x1806 hides the
// read-only box, asks before overwriting, needs an existing path and file).
inline constexpr unsigned kOfnOverwritePrompt = 0x2;
inline constexpr unsigned kOfnHideReadOnly = 0x4;
inline constexpr unsigned kOfnPathMustExist = 0x800;
inline constexpr unsigned kOfnFileMustExist = 0x1000;

enum class FileDialogMode { Open, Save };

struct FileDialogRequest {
    FileDialogMode mode = FileDialogMode::Open;
    std::string title;
    std::string filter;
    int filterIndex = 1; // 1-based, the filter shown first
    std::string initialFolder;
    std::string fileName;
    std::string defaultExtension;
    unsigned flags = 0;
};

struct FileFilter {
    std::string description;           // "Text File(*.csv;*.txt)"
    std::vector<std::string> patterns; // "*.csv", "*.txt"
};
// The pairs of a filter text; a description without patterns gets "*".
std::vector<FileFilter> parseFileFilter(const std::string& filter);

class IFileDialog {
  public:
    virtual ~IFileDialog() = default;
    // The chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> show(const FileDialogRequest& request) = 0;
};

// A dialog for tests: records every request and answers from a queue of
// scripted paths (nullopt for a cancel); with the queue empty it cancels.
class ScriptedFileDialog : public IFileDialog {
  public:
    std::optional<std::string> show(const FileDialogRequest& request) override;

    void choose(std::string path) { answers_.emplace_back(std::move(path)); }
    void cancel() { answers_.emplace_back(std::nullopt); }
    const std::vector<FileDialogRequest>& requests() const { return requests_; }
    size_t count() const { return requests_.size(); }

  private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<FileDialogRequest> requests_;
};
