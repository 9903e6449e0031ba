// The "Chromatogram" tab of the editor's view (UserControl1View.h): the
// frame "Chromatograms" holding the signal grid with its designed column
// widths, and the grid's pop-up menu (a right click on the grid opens it).
// Layout only.
#include <QGroupBox>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>
#include <utility>

#include "AcqPages.h"
#include "UserControl1.h"
#include "UserControl1View.h"
#include "chromatogramPage.h"
#include "editorControls.h"
#include "menuView.h"

namespace {

// The designed column widths, in twips (15 a pixel).
constexpr int kTwipsPerPixel = 15;
constexpr std::pair<const char*, int> kChromColumnWidths[] = {
    {chromCol::Type, 1200},        {chromCol::Label, 1300},      {chromCol::Extracted, 1500},
    {chromCol::ExptType, 1000},    {chromCol::SetpointType, 1300}, {chromCol::ActualType, 1300},
    {chromCol::PolarityType, 900}, {chromCol::Offset, 600},      {chromCol::YRange, 1000},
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
    sizeChromatogramColumns();
    // The columns come with the grid's table, which the driver's binding makes.
    if (GridModel* model = editor_.form.findAs<GridModel>(grid::Chroms))
        chromColumnsConnection_ = model->Changed.connect([this](const GridChange& change) {
            if (change.kind == GridChange::Reset)
                sizeChromatogramColumns();
        });
    if (auto* acq = dynamic_cast<AcqPages*>(&editor_.pages()))
        new MenuView(acq->chromatograms().mnuChromTable, *table);
}

void UserControl1View::sizeChromatogramColumns() {
    auto* table = dynamic_cast<QTableView*>(widget(grid::Chroms));
    const GridModel* model = editor_.form.findAs<GridModel>(grid::Chroms);
    if (!table || !model)
        return;
    table->horizontalHeader()->setStretchLastSection(false);
    // A hidden column is sized shown, so that it takes no room while hidden.
    for (const auto& [name, twips] : kChromColumnWidths) {
        const int index = model->columnIndex(name);
        if (index < 0)
            continue;
        table->setColumnHidden(index, false);
        table->setColumnWidth(index, twips / kTwipsPerPixel);
        table->setColumnHidden(index, model->column(index).hidden);
    }
}
