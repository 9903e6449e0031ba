// The Qt view of a menu model (menu.h): a QMenu built from the model's
// items when the model asks for a popup. Modal (the default), the menu runs
// its own loop and the chosen item's Click is raised before the model's
// popup() returns, as a context menu behaves; shown without waiting, the
// menu stays open until chosen or closed (screenshots of an open menu).
// A popup asked for without a position opens at the last mouse click.
#pragma once

#include <QObject>
#include <QPoint>
#include <memory>
#include <optional>

#include "menu.h"

class QMenu;
class QWidget;

class MenuView : public QObject {
  public:
    // Positions of popup requests are in the anchor widget's pixels.
    MenuView(Menu& model, QWidget& anchor);
    ~MenuView() override;

    void setModal(bool modal) { modal_ = modal; }
    // The open menu, or null.
    QMenu* openMenu() const { return menu_.get(); }
    // Builds the menu from the model's items and shows it at the position.
    void show(QPoint position);
    void close();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Menu& model_;
    QWidget& anchor_;
    bool modal_ = true;
    std::optional<QPoint> lastClick_; // global
    std::unique_ptr<QMenu> menu_;
    ScopedConnection connection_;
};
