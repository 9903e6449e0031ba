// The Qt view of the tune spectrum display control: the panes vsElasticMain
// (this widget), vsElasticSpec, its two rows, the six small plots and the
// full plot, placed as the control's form model says (15 twips a pixel).
// It puts its plots into the form, follows the form after every layout, and
// on a resize scales the panes (the spectrum pane and the full plot share
// the width as designed), writes vsElasticSpec's size back and applies the
// form's resize rule. A row places its shown plots side by side in the
// proportions of their widths. GUI thread only; holds no rule of its own.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "QtSpectrumPlot.h"
#include "tuneSpecForm.h"

class TuneSpecView : public QWidget {
  public:
    TuneSpecView(TuneSpecForm& form, std::shared_ptr<Executor> guiExecutor,
                 QWidget* parent = nullptr);
    ~TuneSpecView() override;

    QtSpectrumPlot* smallPlot(int n) const { return small_[static_cast<size_t>(n)]; }
    QtSpectrumPlot* fullPlot() const { return full_; }
    QWidget* pane(const char* name) const;
    // Places every pane and plot as the form says.
    void follow();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeRow(QWidget* row, const FormPane& pane, int first);

    TuneSpecForm& form_;
    QWidget* spec_;
    QWidget* row1_;
    QWidget* row2_;
    std::array<QtSpectrumPlot*, kSmallPlots> small_{};
    QtSpectrumPlot* full_;
};
