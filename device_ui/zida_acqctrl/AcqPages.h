// The editor's own page set: the scan and source pages, the MS/MS pages and
// the chromatogram page, over the control's form and state. Each group of
// pages overrides the routines and validations it owns in a block of its
// own below and keeps its state there; the routines it does not own yet
// stay EditorPages' do-nothing ones. Runs on the editor's user-interface
// thread.
#pragma once

#include <memory>

#include "EditorPages.h"

class UserControl1;

class AcqPages : public EditorPages {
  public:
    // The control makes its pages before its start-up: the constructor
    // keeps the control and touches nothing of it.
    explicit AcqPages(UserControl1& control) : control_(control) {}

    UserControl1& control() { return control_; }

  private:
    UserControl1& control_;

    // ---- segment tables, scan range and scan rates

    // ---- MS block, reference masses, ion source and General page

    // ---- source setpoints and actuals, source checks and common area

    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
};

// The page set for a new control (UserControl1::PagesFactory).
std::shared_ptr<EditorPages> makeAcqPages(UserControl1& control);
