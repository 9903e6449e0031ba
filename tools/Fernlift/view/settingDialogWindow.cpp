// The setting dialog window: widgets bound to the panel's controls by the
// form runtime's views.
#include "settingDialogWindow.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controlViews.h"
#include "settingDialogPanel.h"

SettingDialogWindow::SettingDialogWindow(SettingDialogPanel& panel, QWidget* parent)
    : QWidget(parent), question_(new QLabel(this)), answer_(new QLineEdit(this)),
      ok_(new QPushButton(this)) {
    setWindowTitle(QString::fromStdString(panel.form().name()));
    question_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    question_->setTextFormat(Qt::PlainText);
    question_->setWordWrap(false);
    answer_->setMaxLength(64);
    auto* row = new QHBoxLayout;
    row->addWidget(answer_, 1);
    row->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question_);
    layout->addLayout(row);
    new LabelView(panel.question(), *question_);
    new TextBoxView(panel.answer(), *answer_);
    new CommandButtonView(panel.ok(), *ok_);
    connect(answer_, &QLineEdit::returnPressed, ok_, &QPushButton::click);
}
