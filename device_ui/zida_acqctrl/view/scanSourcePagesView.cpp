// The widgets of the MS block ("MS (Seg)" panel), the General, Source and
// Ref Mass tabs, laid out as designed: a frame per group, one row of
// caption, box and units per value (UserControl1View.h).
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "UserControl1View.h"
#include "scanPages/scanSourceControls.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"

namespace {

QVBoxLayout* column(QWidget* widget) {
    auto* box = new QVBoxLayout(widget);
    box->setContentsMargins(6, 6, 6, 6);
    return box;
}

} // namespace

QWidget* UserControl1View::rowsFrame(const char* frame, QWidget* parent,
                                     const std::vector<std::vector<std::string>>& rows) {
    QWidget* holder = make(frame, parent);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(6, 14, 6, 6);
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            if (QWidget* w = make(rows[r][c], holder))
                grid->addWidget(w, static_cast<int>(r), static_cast<int>(c));
        }
    }
    grid->setRowStretch(static_cast<int>(rows.size()), 1);
    return holder;
}

void UserControl1View::fillScanAndSourcePages() {
    using namespace ctl;
    if (QWidget* general = page(tabMain, 1)) {
        auto* box = column(general);
        auto* top = new QHBoxLayout;
        top->addWidget(rowsFrame(fraGeneralPolarity, general,
                                 {{optPositive}, {optNegative}, {chkFastPolarity}}));
        top->addWidget(rowsFrame(fraGeneralStorage, general,
                                 {{optNone}, {optProfile}, {optCentroid}, {optBoth}}));
        top->addWidget(rowsFrame(fraGeneralLCStream, general,
                                 {{optToMS}, {optWaste}, {cmdDivertApplyNow}}));
        box->addLayout(top);
        box->addWidget(rowsFrame(fraThresholds, general,
                                 {{"", lblStorageMS, lblStorageMSMS},
                                  {lblAbsThresholdMS, txtAbsThreshold, txtAbsThresholdMSMS},
                                  {lblRelThresholdMS, txtRelThreshold, txtRelThresholdMSMS}}));
        box->addWidget(make(chkNoTemp, general));
        box->addStretch(1);
    }
    if (QWidget* source = page(tabMain, 2)) {
        const auto rows = [](auto indexes) {
            std::vector<std::vector<std::string>> out;
            for (int row : indexes)
                out.push_back({controlArrayName(kSourceCaption, row),
                               controlArrayName(kSourceBox, row),
                               controlArrayName(kSourceUnits, row),
                               controlArrayName(kSourceActualName, row),
                               controlArrayName(kSourceActual, row),
                               controlArrayName(kSourceActualUnits, row)});
            return out;
        };
        auto* box = column(source);
        auto* top = new QHBoxLayout;
        top->addWidget(rowsFrame(fraSource1, source, rows(kSegmentSourceRows)));
        top->addWidget(rowsFrame(fraSource2, source, rows(kExperimentSourceRows)));
        box->addLayout(top);
        auto* bottom = new QHBoxLayout;
        bottom->addWidget(rowsFrame(fraSourceTOF, source, rows(kTOFSourceRows)));
        bottom->addWidget(rowsFrame(fraMMSource, source, {{comboMultimodeSource}}));
        bottom->addWidget(make(chkAPPIUVLamp, source));
        box->addLayout(bottom);
        box->addStretch(1);
    }
    if (QWidget* refMass = page(tabMain, 4)) {
        const auto boxRow = [](int index) {
            return std::vector<std::string>{controlArrayName(lblRefMassName, index),
                                            controlArrayName(txtRefMass, index),
                                            controlArrayName(lblRefMassUnit, index)};
        };
        auto* box = column(refMass);
        auto* top = new QHBoxLayout;
        top->addWidget(rowsFrame(fraRefMassCorrection, refMass,
                                 {{chkRefMassEnable}, {chkRefMassBottleA, cmdApplyBottleA},
                                  boxRow(5)}));
        top->addWidget(rowsFrame(fraRefMassParameters, refMass, {boxRow(3), boxRow(4), boxRow(2)}));
        box->addLayout(top);
        QWidget* list = make(fraRefMasses, refMass);
        column(list)->addLayout(captionedGrid(grid::ReferenceMass, list));
        box->addWidget(list, 1);
    }
    if (QWidget* ms = page(tabMode, 1)) {
        auto* box = column(ms);
        QWidget* spectra = make(fraTOFSpectra, ms);
        auto* inside = new QHBoxLayout(spectra);
        inside->setContentsMargins(6, 14, 6, 6);
        inside->addWidget(rowsFrame(fraMSMassRange, spectra,
                                    {{lblMinRange, txtMinRange, lblMinRangeUnit},
                                     {lblMaxRange, txtMaxRange, lblMaxRangeUnit}}));
        inside->addWidget(rowsFrame(fraMSRate, spectra,
                                    {{lblRate, txtRate, lblRateUnit},
                                     {lblTime, txtTime, lblTimeUnit},
                                     {lblTransients, txtTransients}}));
        box->addWidget(spectra);
        box->addStretch(1);
    }
}
