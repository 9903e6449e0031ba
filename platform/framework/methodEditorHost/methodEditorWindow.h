// The host program's main window: the editor control's view in the middle
// of a window whose title shows the method file and, with " *", unsaved
// changes; the File menu (New, Open..., Save, Save As..., Quit) and the
// Context menu (Acquisition, Tune) drive the session (methodEditorSession.h).
// In the Tune context the tune panel's window takes the editor's place when
// the session has the panel. Closing asks both controls whether the
// application may end (a running tune process refuses, with its reason).
// File names come from the installed file dialog, opened in the session's
// dialog folder (the method's, else the last used), and messages go through
// the installed message box, so tests script both. Closing the window with
// unsaved changes asks whether to save them.
#pragma once

#include <QMainWindow>
#include <string>

class QAction;
class QActionGroup;
class QScrollArea;
class QStackedWidget;
class MethodEditorSession;
class UserControl1View;

inline constexpr const char* kMethodFileFilter = "Method File (*.m)|*.m|All Files (*.*)|*.*";

class MethodEditorWindow : public QMainWindow {
  public:
    explicit MethodEditorWindow(MethodEditorSession& session, QWidget* parent = nullptr);
    ~MethodEditorWindow() override;

    UserControl1View& view() const { return *view_; }
    // The menu commands (the actions call them).
    void fileNew();
    void fileOpen();
    // Opens the file without asking for one (the host's --method); a file
    // that cannot be opened is reported in a message box, as File > Open does.
    bool openFile(const std::string& path);
    bool fileSave();
    bool fileSaveAs();
    void switchContext(const std::string& name);
    void refreshTitle();
    QAction* action(const std::string& name) const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    bool saveTo(const std::string& path);
    // Asks to save unsaved changes; false when the user cancelled.
    bool keepOrSaveChanges();
    void report(const std::string& what);

    void showContextPage();

    MethodEditorSession& session_;
    UserControl1View* view_;
    QActionGroup* contexts_;
    QStackedWidget* pages_ = nullptr;
    QScrollArea* tuneScroll_ = nullptr;
    QWidget* tunePanel_ = nullptr; // the panel's window, lent
};
