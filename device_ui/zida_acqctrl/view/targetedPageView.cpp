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

#include "UserControl1View.h"
#include "autoMsms/autoMsmsPage.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"
#include "targeted/targetedPage.h"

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

    // 1 "Spectral Parameters": each block's mass range and rate/time frames.
    {
        auto* blocks = new QHBoxLayout(spectral);
        const std::pair<const char*, const char* (*)(int16_t)> scanBlocks[] = {
            {"MS", surveyScanBox}, {"MS/MS", msmsAcquireBox}};
        for (const auto& [title, boxOf] : scanBlocks) {
            QVBoxLayout* column = scanBlock(
                title, spectral, boxOf(kScanBoxTargetMin), boxOf(kScanBoxTargetMax),
                boxOf(kScanBoxTargetRate), boxOf(kScanBoxTargetTime),
                boxOf(kScanBoxTargetTransients));
            QWidget* block = column->parentWidget();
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

    // 3 "Targeted List": the list over a line of its default values, so
    // that every column of the list has the page's width.
    {
        auto* column = new QVBoxLayout(list);
        column->addWidget(caption(kTargetedListCaption, list));
        column->addWidget(make(grid::TargetMSMS, list), 1);
        auto* defaults = new QGroupBox("Default Values", list);
        auto* line = new QHBoxLayout(defaults);
        const std::pair<const char*, const char*> boxes[] = {
            {"Charge state (Z) :", targetCtl::txtTargetDefZ},
            {"Delta Ret. Time:", targetCtl::txtTargetedDefDeltaRT},
            {"Iso. Width:", targetCtl::comboTargetDefIsoWidth}};
        for (const auto& [text, name] : boxes) {
            line->addWidget(caption(text, defaults));
            line->addWidget(make(name, defaults));
            if (name == targetCtl::txtTargetedDefDeltaRT)
                line->addWidget(caption("min", defaults));
            line->addSpacing(12);
        }
        line->addStretch(1);
        column->addWidget(defaults);
    }

    sizeColumns(grid::TargetMSMS, kListWidths);
}

QVBoxLayout* UserControl1View::scanBlock(const char* title, QWidget* parent,
                                         const std::string& min, const std::string& max,
                                         const std::string& rate, const std::string& time,
                                         const std::string& transients) {
    auto* block = new QGroupBox(QString::fromUtf8(title), parent);
    auto* column = new QVBoxLayout(block);
    // A row "caption [box] unit".
    const auto field = [this](QGridLayout* rows, int row, QWidget* frame, const char* text,
                              const std::string& box, const char* unit) {
        rows->addWidget(caption(text, frame), row, 0);
        rows->addWidget(make(box, frame), row, 1);
        if (unit)
            rows->addWidget(caption(unit, frame), row, 2);
    };
    auto* range = new QGroupBox("Mass Range", block);
    auto* rangeRows = new QGridLayout(range);
    field(rangeRows, 0, range, "Min Range", min, "m/z");
    field(rangeRows, 1, range, "Max Range", max, "m/z");
    column->addWidget(range);
    auto* rates = new QGroupBox("Acquisition Rate/Time", block);
    auto* rateRows = new QGridLayout(rates);
    field(rateRows, 0, rates, "Rate", rate, "spectra/s");
    field(rateRows, 1, rates, "Time", time, "ms/spectrum");
    field(rateRows, 2, rates, "Transients/spectrum", transients, nullptr);
    column->addWidget(rates);
    return column;
}
