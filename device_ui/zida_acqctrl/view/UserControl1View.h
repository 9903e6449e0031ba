// The Qt view of the method editor control UserControl1: widgets for the
// controls of the editor's form (their models drive them, platform/ui/qt),
// laid out as the control is designed. The common area, beside every tab:
// the "Ion Source" frame with the ion-source combo, the status frames with
// one bordered label each ("Ion Polarity", "Data Storage", "LC Stream";
// "Ion Source" and "Scan Display" exist hidden), the "Stop Time" frame, the
// "Time Segment and Experiment #" frame with the time-segment and experiment
// grids, the hidden "Tune File" frame; then the main tab control. Every page
// holds its controls: General, Source, the MS block and Ref Mass
// (scanSourcePagesView.cpp), the auto MS/MS page's five sub-tabs and both
// "Collision Energy" tabs (autoMsmsPageView.cpp), the targeted page's
// spectral and list tabs (targetedPageView.cpp), "Chromatogram"
// (chromatogramPageView.cpp) and the hidden "Developer" tab ("DE
// Parameters", "FW Version"). Every key pressed in the control goes to the
// editor's UserControl_KeyPress first, which may change or swallow it. A
// right click on a table opens the editor's table menu (mnuTableGeneral) or
// the grid's own menu at the click. Holds no rule of its own; the editor
// must outlive the view.
#pragma once

#include <QWidget>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "modelSignal.h"

class MenuView;
class QLabel;
class QLayout;
class QTabWidget;
class QVBoxLayout;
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
    // The grid under a label of its caption, which follows the grid's caption
    // and visibility (grids stacked in one place show one caption).
    QLayout* captionedGrid(const char* grid, QWidget* parent);
    // An MS/MS page's scan block: the frames "Mass Range" (min, max) and
    // "Acquisition Rate/Time" (rate, time, transients) of the boxes named;
    // the block's column layout, for rows of its own below.
    QVBoxLayout* scanBlock(const char* title, QWidget* parent, const std::string& min,
                           const std::string& max, const std::string& rate,
                           const std::string& time, const std::string& transients);
    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
    void fillAutoMsmsPages();
    // ---- chromatogram page (chromatogramPageView.cpp)
    void fillChromatogramPage();
    // Gives a grid's columns their designed widths (in twips, 15 a pixel;
    // columns of other names are left), widened where the caption or the
    // texts shown need more, now and whenever the grid's content changes.
    // A hidden column is sized shown, so that it takes no room while hidden.
    // The widths must outlive the view.
    void sizeColumns(const char* grid, std::span<const std::pair<const char*, int>> twips);
    void applyColumnWidths(const char* grid, std::span<const std::pair<const char*, int>> twips);
    // ---- targeted MS/MS page: its spectral and list tabs (targetedPageView.cpp)
    void fillTargetedPages();

    UserControl1& editor_;
    std::map<std::string, QWidget*> widgets_;
    MenuView* tableMenu_ = nullptr;
    std::map<std::string, ScopedConnection> columnSizing_;
    std::vector<ScopedConnection> captionConnections_;
    MenuView* timeSegmentMenu_ = nullptr;
    MenuView* scanSegmentMenu_ = nullptr;
    // Ended before the widget's own teardown moves the focus.
    QMetaObject::Connection focusConnection_;
};
