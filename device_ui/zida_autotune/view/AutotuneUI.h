// AutotuneUI: the autotune server's status window "Autotune" on Qt, a thin
// view of AutotuneStatusModel's snapshots. A fixed dialog without close box:
// the live spectrum plot (the tune spectrum display's plot on the signal
// buffer service) with the "Status:" and "Ready" labels over it, the five
// status panes (one shown at a time, their check boxes for display only:
// blue while a step runs, ticked when it ended, grey when it was skipped),
// the note and the Abort button, which writes the abort flag through an
// abort channel of this thread's own. Lives on the GUI thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <QDialog>

#include "TOFTuneLib.h"
#include "comPtr.h"
#include "status/autotuneStatusModel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QtSpectrumPlot;
class Executor;

class AutotuneUI : public QDialog {
  public:
    // guiExecutor: the executor of this thread (a QtExecutor), for the plot's feed.
    explicit AutotuneUI(std::shared_ptr<Executor> guiExecutor, QWidget* parent = nullptr);
    ~AutotuneUI() override;

    // Shows what the snapshot holds (and the window once it is shown).
    void apply(const AutotuneWindowSnapshot& snapshot);

    QtSpectrumPlot* spectrumPlot() const { return plot_; }
    QPushButton* abortButton() const { return abort_; }
    QCheckBox* checkBox(const std::string& name) const;
    QWidget* pane(const std::string& name) const;
    QLabel* statusLabel() const { return ready_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

  private:
    void cmdAbort_Click();

    QtSpectrumPlot* plot_;
    QLabel* status_;
    QLabel* ready_;
    QLabel* note_;
    QPushButton* abort_;
    std::map<std::string, QWidget*> panes_;
    std::map<std::string, QCheckBox*> boxes_;
    ComPtr<_AbortHelper> abortHelper_;
    bool centred_ = false;
};
