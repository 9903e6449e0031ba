// The menu model's QMenu (menuView.h).
#include "menuView.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

MenuView::MenuView(Menu& model, QWidget& anchor)
    : QObject(&anchor), model_(model), anchor_(anchor) {
    // A menu asked for "at the mouse" opens where the last click was (the
    // cursor's position is not known on every platform, off screen not at all).
    QCoreApplication::instance()->installEventFilter(this);
    connection_ = model.PopupRequested.connect([this](const MenuPopupArgs& where) {
        const bool atMouse = where.x == 0 && where.y == 0;
        const QPoint mouse = lastClick_ ? *lastClick_ : QCursor::pos();
        show(atMouse ? anchor_.mapFromGlobal(mouse)
                     : QPoint(static_cast<int>(where.x), static_cast<int>(where.y)));
    });
}

bool MenuView::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        lastClick_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    return false;
}

MenuView::~MenuView() = default;

void MenuView::close() {
    if (menu_)
        menu_->close();
    menu_.reset();
}

void MenuView::show(QPoint position) {
    close();
    menu_ = std::make_unique<QMenu>(&anchor_);
    menu_->setObjectName(QString::fromStdString(model_.name()));
    for (int i = 0; i < model_.count(); ++i) {
        MenuItem& item = model_.item(i);
        if (!item.visible())
            continue;
        if (item.isSeparator()) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(QString::fromStdString(item.caption()));
        action->setObjectName(QString::fromStdString(item.name()));
        action->setEnabled(item.enabled());
        action->setCheckable(item.checked());
        action->setChecked(item.checked());
        action->setData(i);
    }
    // The chosen item's handler may show or change the menu again: it runs
    // once the menu is gone.
    const QPoint global = anchor_.mapToGlobal(position);
    if (modal_) {
        QAction* chosen = menu_->exec(global);
        const int index = chosen ? chosen->data().toInt() : -1;
        menu_.reset();
        if (index >= 0 && index < model_.count())
            model_.item(index).click();
        return;
    }
    QObject::connect(menu_.get(), &QMenu::triggered, this, [this](QAction* chosen) {
        const int index = chosen->data().toInt();
        QMetaObject::invokeMethod(
            this,
            [this, index] {
                close();
                if (index >= 0 && index < model_.count())
                    model_.item(index).click();
            },
            Qt::QueuedConnection);
    });
    menu_->popup(global);
}
