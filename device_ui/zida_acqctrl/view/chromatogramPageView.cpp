// The "Chromatogram" tab of the editor's view (UserControl1View.h): the
// frame "Chromatograms" holding the signal grid with its designed column
// widths, and the grid's pop-up menu (a right click on the grid opens it).
// Layout only.
#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "UserControl1View.h"
#include "chromatogram/chromatogramPage.h"
#include "menuView.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"

namespace {

// The designed column widths, in twips (15 a pixel).
constexpr std::pair<const char*, int> kChromColumnWidths[] = {
    {chromCol::Type, 1200},        {chromCol::Label, 1300},        {chromCol::Extracted, 1500},
    {chromCol::ExptType, 1000},    {chromCol::SetpointType, 1300}, {chromCol::ActualType, 1300},
    {chromCol::PolarityType, 900}, {chromCol::Offset, 600},        {chromCol::YRange, 1300},
};

} // namespace

void UserControl1View::fillChromatogramPage() {
    QWidget* holder = page(ctl::tabMain, kChromatogramTab);
    if (!holder)
        return;
    auto* column = new QVBoxLayout(holder);
    auto* frame = new QGroupBox(QStringLiteral("Chromatograms"), holder);
    frame->setObjectName("Chromatograms");
    auto* inside = new QVBoxLayout(frame);
    QWidget* table = make(grid::Chroms, frame);
    inside->addWidget(table);
    column->addWidget(frame, 1);
    // The columns come with the grid's table, which the driver's binding makes.
    sizeColumns(grid::Chroms, kChromColumnWidths);
    if (auto* acq = dynamic_cast<AcqPages*>(&editor_.pages()))
        new MenuView(acq->chromatograms().mnuChromTable, *gridViewport(grid::Chroms));
}

void UserControl1View::sizeColumns(const char* grid,
                                   std::span<const std::pair<const char*, int>> twips) {
    applyColumnWidths(grid, twips);
    // Again whenever the grid's rows or texts change: a column is never
    // narrower than what it shows.
    GridModel* model = editor_.form.findAs<GridModel>(grid);
    if (model && !columnSizing_.count(grid))
        columnSizing_[grid] = model->Changed.connect([this, grid, twips](const GridChange& change) {
            if (change.kind == GridChange::Reset || change.kind == GridChange::RowInserted ||
                change.kind == GridChange::CellChanged || change.kind == GridChange::ColumnChanged)
                applyColumnWidths(grid, twips);
        });
}

void UserControl1View::applyColumnWidths(const char* grid,
                                         std::span<const std::pair<const char*, int>> twips) {
    constexpr int kTwipsPerPixel = 15;
    auto* table = dynamic_cast<QTableView*>(widget(grid));
    const GridModel* model = editor_.form.findAs<GridModel>(grid);
    if (!table || !model)
        return;
    table->horizontalHeader()->setStretchLastSection(false);
    for (const auto& [name, width] : twips) {
        const int index = model->columnIndex(name);
        if (index < 0)
            continue;
        table->setColumnHidden(index, false);
        // Never narrower than the column's caption and the texts it shows now.
        table->setColumnWidth(
            index,
            std::max({width / kTwipsPerPixel, table->horizontalHeader()->sectionSizeHint(index),
                      static_cast<QAbstractItemView*>(table)->sizeHintForColumn(index)}));
        table->setColumnHidden(index, model->column(index).hidden);
    }
}
