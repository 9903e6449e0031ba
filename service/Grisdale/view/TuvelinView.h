// The Qt view of the service program's window model: a main window with the
// model's menus on a menu bar, its tab strip with one page a tab, the widgets
// of the model's controls placed at the model's placements (twips, 15 to a
// pixel) and the status area below. It maps model changes to widgets and
// user input to the model's setters; it holds no rule of its own. The model
// must outlive the view. GUI thread only.
#pragma once

#include <QMainWindow>
#include <map>
#include <string>
#include <vector>

#include "Tuvelin.h"

class QAction;
class QMenu;
class QPrinter;

class TuvelinView : public QMainWindow {
  public:
    explicit TuvelinView(Tuvelin& model, QWidget* parent = nullptr);
    ~TuvelinView() override;

    // The widget of a control (null for none).
    QWidget* widgetOf(const std::string& control) const;
    // Prints the window's image: the print dialog, then printTo; false for a
    // cancelled dialog or a failed print.
    bool printWindow();
    bool printTo(QPrinter& printer);
    // Pixels of twips.
    static int pixels(int twips) { return twips / 15; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* make(const std::string& control, QWidget* parent);
    QWidget* put(const std::string& control, QWidget* parent, int left, int top, int width,
                 int height);
    void buildParameters(QWidget* page);
    void buildFactory(QWidget* page);
    void buildOtherPages();
    void buildReadbacks(QWidget* page);
    void buildDiagnostics(QWidget* page);
    void buildMonitors(QWidget* page);
    void buildZanbor(QWidget* page);
    void buildTurnOn(QWidget* page);
    void buildStatus(QWidget* area);
    QWidget* textArea(const std::string& control, QWidget* parent, int left, int top, int width,
                      int height);
    // Keeps a label's caption inside its width (see fitCaption).
    void fitted(const std::string& control);
    void buildMenus();
    void applyPlacement(const std::string& name);

    Tuvelin& model_;
    std::map<std::string, QWidget*> widgets_;
    std::vector<ScopedConnection> connections_;
};
