// A small writer of report documents as PDF: A4 portrait pages, a title,
// headings, label and value lines, tables with a header row (a column may
// be emphasised), line charts drawn through Qt Charts, and the pictures of
// Enhanced Metafiles drawn as vector graphics (a picture that cannot be read
// becomes a framed box with its name). Blocks flow down the page and a new
// page starts when a block does not fit; tables continue on the next page
// with their header row repeated. The file is written beside its name and
// renamed into place when finish() succeeds, so that a reader never sees
// half a report. Needs a QApplication (Qt Charts draws through the
// graphics view); one thread.
#pragma once

#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct EmfPicture;
class QChart;
class QPainter;
class QRectF;

class PdfReport {
  public:
    explicit PdfReport(const QString& path);
    ~PdfReport();
    PdfReport(const PdfReport&) = delete;
    PdfReport& operator=(const PdfReport&) = delete;

    // False when the file cannot be opened for writing.
    bool ok() const;

    void title(const QString& text);
    // keepMm: the room the heading keeps below it on its page for what follows.
    void heading(const QString& text, double keepMm = 20.0);
    // Two columns: the labels, then their values.
    void fields(const std::vector<std::pair<QString, QString>>& rows);
    void table(const QStringList& headers, const std::vector<QStringList>& rows,
               int emphasisedColumn = -1);
    struct Series {
        QString name;
        std::vector<QPointF> points;
    };
    // A line chart (points marked) of the given height in millimetres.
    void chart(const QString& title, const QString& xTitle, const QString& yTitle,
               const std::vector<Series>& series, double heightMm = 70.0);
    // A chart the caller built (axes, series, colours), drawn across the
    // page at the given height; the report takes it over.
    void chart(QChart* chart, double heightMm);
    // An Enhanced Metafile scaled into the page width (at most heightMm).
    void picture(const QString& path, const QString& caption, double heightMm = 60.0);
    void newPage();

    // Ends the document and renames it into place; false with *error set
    // (the partial file removed) when it could not be written.
    bool finish(QString* error);
    int pageCount() const;

  private:
    struct State;
    static void render(State& state, QChart* chart, double height);
    std::unique_ptr<State> state_;
};

// The picture of a read metafile drawn into the rectangle (device units of
// the painter), keeping its aspect ratio.
void drawEmfPicture(QPainter& painter, const EmfPicture& picture, const QRectF& target);
