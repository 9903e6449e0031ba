// The targeted MS/MS page's "Spectral Parameters" and "Targeted List" tabs
// in the editor's view (UserControl1View.h; its "Collision Energy" tab is
// laid out with the auto page's): the MS and MS/MS scan blocks with the MS1
// time limit below the MS block, and the targeted list beside its default
// values. Layout only.
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "AcqPages.h"
#include "UserControl1.h"
#include "UserControl1View.h"
#include "autoMsmsPage.h"
#include "editorControls.h"
#include "targetedPage.h"

namespace {

// The designed column widths of the list, in twips (15 a pixel).
const std::pair<const char*, int> kListWidths[] = {
    {"On", 250},
    {"Prec. m/z", 1000},
    {"Z", 500},
    {"Ret. Time (min)", 800},
    {"Delta Ret. Time (min)", 900},
    {"Iso. Width", 1500},
    {"Collision Energy", 700},
    {"Acquisition Time (ms/spec)", 1400},
};

} // namespace

void UserControl1View::fillTargetedPages() {
    QWidget* spectral = page(ctl::tabTargeted, 1);
    QWidget* list = page(ctl::tabTargeted, 3);
    if (!spectral || !list)
        return;

    // A row "caption [control] unit" of a grid layout.
    const auto field = [this](QGridLayout* rows, int row, QWidget* parent, const char* text,
                              const std::string& control, const char* unit = nullptr) {
        rows->addWidget(caption(text, parent), row, 0);
        rows->addWidget(make(control, parent), row, 1);
        if (unit)
            rows->addWidget(caption(unit, parent), row, 2);
    };

    // 1 "Spectral Parameters": each block's mass range and rate/time frames.
    {
        auto* blocks = new QHBoxLayout(spectral);
        const std::pair<const char*, const char* (*)(int16_t)> scanBlocks[] = {
            {"MS", surveyScanBox}, {"MS/MS", msmsAcquireBox}};
        for (const auto& [title, boxOf] : scanBlocks) {
            auto* block = new QGroupBox(QString::fromUtf8(title), spectral);
            auto* column = new QVBoxLayout(block);
            auto* range = new QGroupBox("Mass Range", block);
            auto* rangeRows = new QGridLayout(range);
            field(rangeRows, 0, range, "Min Range", boxOf(kScanBoxTargetMin), "m/z");
            field(rangeRows, 1, range, "Max Range", boxOf(kScanBoxTargetMax), "m/z");
            column->addWidget(range);
            auto* rate = new QGroupBox("Acquisition Rate/Time", block);
            auto* rateRows = new QGridLayout(rate);
            field(rateRows, 0, rate, "Rate", boxOf(kScanBoxTargetRate), "spectra/s");
            field(rateRows, 1, rate, "Time", boxOf(kScanBoxTargetTime), "ms/spectrum");
            field(rateRows, 2, rate, "Transients/spectrum", boxOf(kScanBoxTargetTransients));
            column->addWidget(rate);
            if (boxOf == surveyScanBox) {
                auto* limit = new QHBoxLayout;
                limit->addWidget(make(targetCtl::EnableIRMScan, block));
                limit->addWidget(make(targetCtl::txtMaxTimeMS1, block));
                limit->addWidget(caption("s", block));
                column->addLayout(limit);
            }
            column->addStretch(1);
            blocks->addWidget(block);
        }
    }

    // 3 "Targeted List": the list and, on its right, the default values.
    {
        auto* row = new QHBoxLayout(list);
        auto* left = new QVBoxLayout;
        left->addWidget(caption(kTargetedListCaption, list));
        left->addWidget(make(grid::TargetMSMS, list), 1);
        row->addLayout(left, 1);
        auto* defaults = new QGroupBox("Default Values", list);
        auto* column = new QVBoxLayout(defaults);
        const std::pair<const char*, const char*> boxes[] = {
            {"Charge state (Z) :", targetCtl::txtTargetDefZ},
            {"Delta Ret. Time:", targetCtl::txtTargetedDefDeltaRT},
            {"Iso. Width:", targetCtl::comboTargetDefIsoWidth}};
        for (const auto& [text, name] : boxes) {
            column->addWidget(caption(text, defaults));
            auto* line = new QHBoxLayout;
            line->addWidget(make(name, defaults));
            if (name == targetCtl::txtTargetedDefDeltaRT)
                line->addWidget(caption("min", defaults));
            column->addLayout(line);
        }
        column->addStretch(1);
        row->addWidget(defaults);
    }

    sizeColumns(grid::TargetMSMS, kListWidths);
}
