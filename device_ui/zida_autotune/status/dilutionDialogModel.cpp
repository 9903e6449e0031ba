// The dilution dialog's model (see dilutionDialogModel.h).
#include "status/dilutionDialogModel.h"

#include "SystemInfo.h"
#include "helpService.h"
#include "trace.h"
#include "vbcompat.h"

DilutionDialogModel::DilutionDialogModel(std::string helpFile, ModalLoop modal, HelpHandler help)
    : helpFile_(std::move(helpFile)), modal_(std::move(modal)), help_(std::move(help)) {
    if (!help_)
        help_ = [](const std::string& file, int32_t context) {
            helpService().showHelp(file, context);
        };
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

std::string DilutionDialogModel::systemHelpFile() {
    std::string file;
    const HRESULT hr = systemInfoItem(kSystemInfoHelpFile, &file);
    if (FAILED(hr))
        throw VbError(static_cast<int32_t>(hr),
                      "The help file could not be read from the system information");
    return file;
}
