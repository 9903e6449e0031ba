// The Qt view of the method editor control UserControl1: widgets for the
// controls of the editor's form (their models drive them, platform/ui/qt),
// laid out as the control is designed: the status strip of frames with one
// label each ("Ion Polarity", "Data Storage", "LC Stream"; "Ion Source" and
// "Scan Display" exist hidden), the "Stop Time" frame, the "Time Segment and
// Experiment #" frame with the time-segment and experiment grids, the hidden
// "Tune File" frame, and the main tab control ("General" ... "Developer").
// The "Acquisition" tab holds the label "Mode:", the three experiment options
// and the mode tabs, whose auto and targeted pages hold their sub-tabs; the
// "Developer" tab the "DE Parameters" frame with its grid and the label "FW
// Version". The auto page's five sub-tabs and both "Collision Energy" tabs
// hold their controls (autoMsmsPageView.cpp); the reference-mass table
// stands alone on its page, the "Chromatogram" tab holds the signal grid
// (chromatogramPageView.cpp); the rest of the pages stay empty until the
// pages' views fill them (page() gives each page's widget). Every key pressed in the control goes
// to the editor's UserControl_KeyPress first, which may change or swallow
// it. A right click on a table opens the editor's table menu (mnuTableGeneral)
// at the click. Holds no rule of its own; the editor must outlive the view.
#pragma once

#include <QWidget>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "modelSignal.h"

class MenuView;
class QLabel;
class QTabWidget;
class UserControl1;

class UserControl1View : public QWidget {
  public:
    explicit UserControl1View(UserControl1& editor, QWidget* parent = nullptr);
    ~UserControl1View() override;

    UserControl1& editor() const { return editor_; }
    // The widget of the form's control of that name, or null.
    QWidget* widget(const std::string& name) const;
    // The page of a tab strip's tab (1-based), or null.
    QWidget* page(const std::string& tabStrip, int index) const;
    QTabWidget* tabs(const std::string& tabStrip) const;
    // The grid's viewport: the widget its mouse positions are given in.
    QWidget* gridViewport(const std::string& grid) const;
    // The table menu's view (a right click on a table opens it).
    MenuView& tableMenu() const { return *tableMenu_; }
    // The segment tables' context menus' views (null without the editor's own page set).
    MenuView* timeSegmentMenu() const { return timeSegmentMenu_; }
    MenuView* scanSegmentMenu() const { return scanSegmentMenu_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The control's widget, made once, as a child of parent.
    QWidget* make(const std::string& name, QWidget* parent);
    QWidget* statusStrip();
    QWidget* timeSegmentFrame();
    void fillAcquisitionTab();
    void fillDeveloperTab();
    // The stop-time frame (sourceTabView.cpp).
    void fillStopTimeFrame(QWidget* frame);
    // The MS block, the General, Source and Ref Mass tabs (scanSourcePagesView.cpp).
    void fillScanAndSourcePages();
    // A frame holding the named controls in rows of a grid ("" leaves a cell empty).
    QWidget* rowsFrame(const char* frame, QWidget* parent,
                       const std::vector<std::vector<std::string>>& rows);
    // A label of the text, as the MS/MS pages' views caption their boxes.
    static QLabel* caption(const char* text, QWidget* parent);
    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
    void fillAutoMsmsPages();
    // ---- chromatogram page (chromatogramPageView.cpp)
    void fillChromatogramPage();
    void sizeChromatogramColumns();
    // Gives a grid's columns their designed widths (in twips, 15 a pixel;
    // columns of other names are left), widened where the caption or the
    // texts shown need more. A hidden column is sized shown, so that it takes
    // no room while hidden.
    void sizeColumns(const char* grid, std::span<const std::pair<const char*, int>> twips);
    // ---- targeted MS/MS page: its spectral and list tabs (targetedPageView.cpp)
    void fillTargetedPages();

    UserControl1& editor_;
    std::map<std::string, QWidget*> widgets_;
    MenuView* tableMenu_ = nullptr;
    ScopedConnection chromColumnsConnection_;
    MenuView* timeSegmentMenu_ = nullptr;
    MenuView* scanSegmentMenu_ = nullptr;
    // Ended before the widget's own teardown moves the focus.
    QMetaObject::Connection focusConnection_;
};
