// The auto MS/MS page's five sub-tabs and the targeted page's "Collision
// Energy" tab in the editor's view (UserControl1View.h): the page's
// controls laid out in their frames with their captions and units, the
// three CE grids of each page stacked in one place (only the chosen one is
// visible) beside the page's CE chart. Layout only.
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <vector>

#include "UserControl1View.h"
#include "autoMsms/autoMsmsPage.h"
#include "ceChartView.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"

namespace {

constexpr int kChartWidth = 320;
constexpr int kChartHeight = 225;
constexpr int kChargeListWidth = 70;
constexpr int kChargeListHeight = 110;

QGroupBox* group(const char* title, QWidget* parent) {
    return new QGroupBox(QString::fromUtf8(title), parent);
}

// The designed column widths of the page's lists, in twips (15 a pixel).
const struct {
    const char* grid;
    std::vector<std::pair<const char*, int>> widths;
} kColumnWidths[] = {
    {grid::AutoMSMS,
     {{"On", 250},
      {"Prec. m/z", 1100},
      {"Delta m/z (ppm)", 850},
      {"Z", 400},
      {"Prec. Type", 1000},
      {"Ret. Time (min)", 700},
      {"Delta Ret. Time (min)", 900},
      {"Iso. Width", 1400},
      {"Collision Energy", 700}}},
    {grid::InExMassList, {{"Start m/z", 1100}, {"End m/z", 1150}}},
    {grid::CE2, {{"M/Z", 1000}, {"Z=1", 500}, {"Z=2", 500}, {"Z=3", 500}, {"Z>3", 500}}},
    {grid::TargetCE2, {{"M/Z", 1000}, {"Z=1", 500}, {"Z=2", 500}, {"Z=3", 500}, {"Z>3", 500}}},
    {grid::AutoSlopeOffsets, {{"Charge", 900}, {"Slope", 900}, {"Offset", 900}}},
    {grid::TargetSlopeOffsets, {{"Charge", 900}, {"Slope", 900}, {"Offset", 900}}},
};

// Rows of caption, control and unit in a grid layout.
struct FieldRows {
    QGridLayout* layout;
    int row = 0;
};

} // namespace

void UserControl1View::fillAutoMsmsPages() {
    QWidget* spectral = page(ctl::tabAuto, 1);
    QWidget* energies = page(ctl::tabAuto, 2);
    QWidget* selection1 = page(ctl::tabAuto, 3);
    QWidget* selection2 = page(ctl::tabAuto, 4);
    QWidget* preferred = page(ctl::tabAuto, 5);
    QWidget* targetEnergies = page(ctl::tabTargeted, 2);
    if (!spectral || !energies || !selection1 || !selection2 || !preferred || !targetEnergies)
        return;

    // A row "caption [control] unit" of a grid layout.
    const auto field = [this](FieldRows& rows, QWidget* parent, const char* text,
                              const std::string& control, const char* unit = nullptr) {
        rows.layout->addWidget(caption(text, parent), rows.row, 0);
        rows.layout->addWidget(make(control, parent), rows.row, 1);
        if (unit)
            rows.layout->addWidget(caption(unit, parent), rows.row, 2);
        ++rows.row;
    };

    // 1 "Spectral Parameters": the survey and MS/MS scan blocks, the isolation width.
    {
        auto* column = new QVBoxLayout(spectral);
        auto* blocks = new QHBoxLayout;
        const std::pair<const char*, const char* (*)(int16_t)> scanBlocks[] = {
            {"MS", surveyScanBox}, {"MS/MS", msmsAcquireBox}};
        for (const auto& [title, boxOf] : scanBlocks) {
            QVBoxLayout* block =
                scanBlock(title, spectral, boxOf(0), boxOf(1), boxOf(2), boxOf(4), boxOf(3));
            block->addStretch(1);
            blocks->addWidget(block->parentWidget());
        }
        column->addLayout(blocks);
        auto* isolation = new QHBoxLayout;
        isolation->addWidget(caption("Isolation Width", spectral));
        isolation->addWidget(make(autoCtl::Combo2, spectral));
        isolation->addStretch(1);
        column->addLayout(isolation);
        column->addStretch(1);
    }

    // 2 "Collision Energy" of both pages: options, the stacked grids, the chart's place.
    const struct {
        QWidget* holder;
        bool autoPage;
        const char* options;
        const char* grids[3];
    } cePages[] = {
        {energies,
         true,
         autoCtl::grpOptCE2,
         {grid::AutoFixedCEs, grid::CE2, grid::AutoSlopeOffsets}},
        {targetEnergies,
         false,
         autoCtl::grpTargetOptCE2,
         {grid::TargetFixedCEs, grid::TargetCE2, grid::TargetSlopeOffsets}},
    };
    for (const auto& ce : cePages) {
        auto* row = new QHBoxLayout(ce.holder);
        auto* options = new QVBoxLayout;
        for (int i = 0; i < 3; ++i)
            options->addWidget(
                make(std::string(ce.options) + "(" + std::to_string(i) + ")", ce.holder));
        options->addStretch(1);
        row->addLayout(options);
        // The fixed energies' caption is the grid's own name: not shown.
        auto* stacked = new QGridLayout;
        stacked->addWidget(make(ce.grids[0], ce.holder), 0, 0);
        for (const char* name : {ce.grids[1], ce.grids[2]})
            stacked->addLayout(captionedGrid(name, ce.holder), 0, 0);
        row->addLayout(stacked, 1);
        // The page set's chart of the page, or an empty frame in its place.
        auto* acq = dynamic_cast<AcqPages*>(&editor_.pages());
        QWidget* chart =
            acq ? makeCEChartView(acq->ceChart(ce.autoPage), ce.holder) : new QFrame(ce.holder);
        if (auto* frame = dynamic_cast<QFrame*>(chart); frame && !acq)
            frame->setFrameShape(QFrame::StyledPanel);
        chart->setObjectName(QString::fromUtf8(ce.options) + "Chart");
        chart->setMinimumSize(kChartWidth, kChartHeight);
        row->addWidget(chart, 1);
    }

    // 3 "Precursor Selection I".
    {
        auto* column = new QVBoxLayout(selection1);
        auto* top = new QHBoxLayout;
        auto* maxRow = new QGridLayout;
        FieldRows rows{maxRow};
        field(rows, selection1, "Max Precursor Per Cycle", autoCtl::txtMaxPrecursors);
        top->addLayout(maxRow);
        QGroupBox* threshold = group("Precursor Threshold", selection1);
        FieldRows t{new QGridLayout(threshold)};
        field(t, threshold, "Abs. Threshold", autoCtl::txtPrecursorAbsThreshold, "counts");
        field(t, threshold, "Rel. Threshold (%)", autoCtl::txtPrecursorRelThreshold, "%");
        top->addWidget(threshold);
        QGroupBox* exclusion = group("Active Exclusion", selection1);
        FieldRows e{new QGridLayout(exclusion)};
        e.layout->addWidget(make(autoCtl::chkAutoMSMSActiveExclusion, exclusion), e.row++, 0, 1, 3);
        field(e, exclusion, "Excluded after", autoCtl::txtExcludedAfter, "Spectra");
        field(e, exclusion, "Released after", autoCtl::txtReleasedAfter, "min");
        // The delay and its time are never shown.
        e.layout->addWidget(make(autoCtl::txtActiveDelay, exclusion), e.row, 1);
        e.layout->addWidget(make(ctl::lblDelayTime, exclusion), e.row++, 2);
        top->addWidget(exclusion);
        column->addLayout(top);
        column->addWidget(caption("Static Exclusion Range List", selection1));
        column->addWidget(make(grid::InExMassList, selection1), 1);
    }

    // 4 "Precursor Selection II".
    {
        auto* layout = new QGridLayout(selection2);
        QGroupBox* charges = group("Precursor Charge-State Selection and Preference", selection2);
        auto* chargeRow = new QGridLayout(charges);
        chargeRow->addWidget(caption("Inactive", charges), 0, 0);
        chargeRow->addWidget(caption("Active", charges), 0, 2);
        for (const auto& [list, column] :
             {std::pair{autoCtl::PVListBox1, 0}, std::pair{autoCtl::PVListBox2, 2}}) {
            QWidget* widget = make(list, charges);
            widget->setFixedSize(kChargeListWidth, kChargeListHeight);
            chargeRow->addWidget(widget, 1, column);
        }
        const auto button = [&](int index) {
            return make(std::string(autoCtl::grpPreferredChargeState) + "(" +
                            std::to_string(index) + ")",
                        charges);
        };
        auto* moves = new QVBoxLayout;
        moves->addWidget(button(ChargeState_Activate));
        moves->addWidget(button(ChargeState_Deactivate));
        moves->addWidget(button(ChargeState_Reset));
        chargeRow->addLayout(moves, 1, 1);
        auto* order = new QVBoxLayout;
        order->addWidget(button(ChargeState_Up));
        order->addWidget(button(ChargeState_Down));
        chargeRow->addLayout(order, 1, 3);
        for (int i = 0; i < 2; ++i)
            chargeRow->addWidget(
                make(std::string(autoCtl::grpSortChargeOrAbund) + "(" + std::to_string(i) + ")",
                     charges),
                2 + i, 0, 1, 4);
        layout->addWidget(charges, 0, 0, 2, 1);

        QGroupBox* purity = group("Purity", selection2);
        FieldRows p{new QGridLayout(purity)};
        field(p, purity, "Purity Stringency:", autoCtl::txtPurityStringency, "%");
        field(p, purity, "Purity Cutoff:", autoCtl::txtPurityCutoff, "%");
        layout->addWidget(purity, 0, 1);

        QGroupBox* accumulation = group("Abundance Dependent Accumulation", selection2);
        FieldRows a{new QGridLayout(accumulation)};
        a.layout->addWidget(make(autoCtl::chkVaryScanSpeed, accumulation), a.row++, 0, 1, 3);
        field(a, accumulation, "Target", autoCtl::txtTargetMS2TIC, "counts/spectrum");
        a.layout->addWidget(make(autoCtl::chkUseMS2AccLimit, accumulation), a.row++, 0, 1, 3);
        a.layout->addWidget(make(autoCtl::chkUseDynPrecursorRejection, accumulation), a.row++, 0, 1,
                            3);
        layout->addWidget(accumulation, 1, 1);

        auto* isotopes = new QHBoxLayout;
        isotopes->addWidget(caption("Isotope Model:", selection2));
        isotopes->addWidget(make(autoCtl::ComboIsotopeModel, selection2));
        isotopes->addWidget(make(autoCtl::chkActiveExclusionOfIsolationRanges, selection2));
        isotopes->addStretch(1);
        layout->addLayout(isotopes, 2, 0, 1, 2);
        layout->setRowStretch(3, 1);
    }

    // 5 "Preferred/Exclude".
    {
        auto* column = new QVBoxLayout(preferred);
        column->addWidget(make(grid::AutoMSMS, preferred), 1);
        auto* bottom = new QHBoxLayout;
        QGroupBox* defaults = group("Default Values", preferred);
        FieldRows d{new QGridLayout(defaults)};
        field(d, defaults, "Delta m/z:", autoCtl::txtAutoDefDeltaMass, "ppm");
        field(d, defaults, "Delta Ret. Time:", autoCtl::txtAutoDefDeltaRT, "min");
        bottom->addWidget(defaults);
        bottom->addWidget(make(autoCtl::chkPreferredOnly, preferred));
        bottom->addStretch(1);
        column->addLayout(bottom);
    }

    for (const auto& [name, widths] : kColumnWidths)
        sizeColumns(name, widths);
}
