// The tune panel's Qt view: one widget per control of the form description
// (tuneForm.h), made by the form runtime's adapters (controlViews.h) over the
// panel's own control models and placed at the description's rectangle
// (twips / 15 = pixels) inside its container: the surface, a picture box, or
// the page of a tab strip's tab by key; a text field's caption is drawn as a
// label to its left unless a label row of its own names it. The surface's
// splitter holds the spectrum display's pane above and the controls'
// picture box below (the user drags the handle; the splitter fills the
// surface as it is resized). The source parameters' names (the driver's
// labels, often longer than their column) shrink to fit down to three
// quarters of the panel's type size, are elided beyond that, and carry the
// whole name as their tooltip whenever they do not show at full size. The
// spectrum display's window, when
// the display has one, fills its pane. The view holds no rule: it forwards
// showing and resizing to the panel's handlers. GUI thread only; the panel
// must outlive the view; the display's window is lent, not given.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "modelSignal.h"

class QSplitter;
class zida_tunecntrl;

class TunePanelView : public QWidget {
  public:
    explicit TunePanelView(zida_tunecntrl& panel, QWidget* parent = nullptr);
    // The spectrum display's window stays its control's: it leaves the pane first.
    ~TunePanelView() override;
    // The widget of a control ("optIonPolarity(0)"), null for none.
    QWidget* widgetOf(const std::string& name) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* containerOf(const std::string& container, int tabKey) const;
    // Where the splitter's panes go inside its frame of this size.
    static QRect splitterArea(const QSize& frame);

    zida_tunecntrl& panel_;
    std::map<std::string, QWidget*> widgets_;
    QPointer<QWidget> display_;
    QSplitter* splitter_ = nullptr;
    QList<int> paneHeights_;
    std::vector<ScopedConnection> nameFits_;
};
