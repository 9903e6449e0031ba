// The dilution dialog on Qt (see frmPleaseDilute.h).
#include "frmPleaseDilute.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "helpService.h"
#include "qtText.h"
#include "status/dilutionDialogModel.h"

namespace {

constexpr int kDialogWidth = 388; // 5820 twips
constexpr int kTextPoints = 12;
constexpr int kOkWidth = 96;

} // namespace

frmPleaseDilute::frmPleaseDilute(std::string helpFile, int32_t helpContext,
                                 std::function<void()> ok, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      helpFile_(std::move(helpFile)), helpContext_(helpContext), okAction_(std::move(ok)),
      text_(new QLabel(qs(kDilutionText), this)),
      helpText_(new QLabel(qs(kDilutionHelpText), this)), ok_(new QPushButton("OK", this)) {
    setWindowTitle(qs(kDilutionCaption));
    setModal(true);
    QFont font = text_->font();
    font.setPointSize(kTextPoints);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    for (QLabel* label : {text_, helpText_}) {
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    ok_->setFixedWidth(kOkWidth);
    ok_->setDefault(true);
    layout->addWidget(ok_, 0, Qt::AlignHCenter);
    connect(ok_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    setFixedWidth(kDialogWidth);
    setFixedHeight(layout->heightForWidth(kDialogWidth));
}

void frmPleaseDilute::cmdOK_Click() {
    // Hides the dialog, which ends its modal display: the caller goes on.
    if (closed_)
        return;
    closed_ = true;
    hide();
    if (okAction_)
        okAction_();
}

void frmPleaseDilute::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        helpService().showHelp(helpFile_, helpContext_);
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmPleaseDilute::closeEvent(QCloseEvent* event) {
    // The title bar has no close box; a close asked otherwise is an OK.
    event->ignore();
    cmdOK_Click();
}

void frmPleaseDilute::reject() {
    cmdOK_Click();
}
