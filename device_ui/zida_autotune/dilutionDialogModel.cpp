// The dilution dialog's model (see dilutionDialogModel.h).
#include "dilutionDialogModel.h"

#include "trace.h"

DilutionDialogModel::DilutionDialogModel(std::string helpFile, ModalLoop modal, HelpHandler help)
    : helpFile_(std::move(helpFile)), modal_(std::move(modal)), help_(std::move(help)) {
    TraceObj trace;
    trace.TR_ENTRY(1, "Please Dilute Form_Initialize");
    trace.TR_PRINT("Help File = " + helpFile_);
    trace.TR_PRINT("1");
    trace.TR_PRINT("2");
}

void DilutionDialogModel::ShowModal() {
    visible_ = true;
    if (modal_)
        modal_(*this);
    visible_ = false;
}

void DilutionDialogModel::pressF1() {
    if (help_)
        help_(helpFile_, kDilutionHelpContext);
}
