// The "Dilution Required" dialog without its widgets: its two texts, its
// help file and help context, OK (which ends the modal display) and F1
// (which hands the file and context to the help handler, by default the
// installed help service of helpService.h). A view supplies the modal loop
// (serving the caller's queue until OK hides the dialog); without one
// ShowModal returns at once. The context's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tuning/CTuningAlgorithms.h"

inline constexpr const char* kDilutionCaption = "Dilution Required";
inline constexpr const char* kDilutionText =
    "Abundances could not be adjusted to within the required ranges.  Please adjust the level of "
    "dilution of your Calibrant Solution and re-run Autotune.";
inline constexpr const char* kDilutionHelpText =
    "Please press F1 or see Help documentation for dilution recommendations.";
inline constexpr int32_t kDilutionHelpContext = 56847;

class DilutionDialogModel final : public DilutionDialog {
  public:
    using ModalLoop = std::function<void(DilutionDialogModel&)>;
    using HelpHandler = std::function<void(const std::string& helpFile, int32_t context)>;
    // Form_Initialize: the help file (the framework's, from system information).
    DilutionDialogModel(std::string helpFile, ModalLoop modal = {}, HelpHandler help = {});
    // The framework's help file (system information item 41); an error
    // when it cannot be read.
    static std::string systemHelpFile();

    void ShowModal() override;
    void Unload() override { unloaded_ = true; }
    void cmdOK_Click() { visible_ = false; }
    void pressF1();

    bool visible() const { return visible_; }
    bool unloaded() const { return unloaded_; }
    const std::string& helpFile() const { return helpFile_; }
    int32_t helpContext() const { return kDilutionHelpContext; }

  private:
    std::string helpFile_;
    ModalLoop modal_;
    HelpHandler help_;
    bool visible_ = false;
    bool unloaded_ = false;
};
