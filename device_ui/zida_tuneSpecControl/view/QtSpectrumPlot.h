// The real spectrum plot on Qt Charts: a QChartView with one QLineSeries
// and value axes, fed by its SpectrumFeed (the feed's thread fetches and
// decimates; only the decimated points reach this widget, on the GUI
// thread, through replace()), one frame a turn of the GUI loop: a frame
// that comes before the one shown was painted paints that one first, so
// that every spectrum the feed hands over is seen. Frozen or disabled, it
// keeps the spectrum it shows; disabled, it is drawn greyed. Lives on the
// GUI thread.
#pragma once

#include <QChartView>
#include <functional>
#include <memory>
#include <string>

#include "SpectrumFeed.h"
#include "SpectrumPlot.h"

class QLineSeries;
class QPrinter;
class QScatterSeries;
class QValueAxis;

// Times (nanoseconds, summed) and counts of the GUI side, for the benchmark.
struct PlotStatistics {
    uint64_t drawn = 0;   // frames handed to the series
    uint64_t ignored = 0; // frames refused while frozen or disabled
    uint64_t painted = 0;
    uint64_t caughtUp = 0; // frames painted at once because the next one came before a paint
    int64_t handOverNs = 0;
    int64_t paintNs = 0;
};

class QtSpectrumPlot : public QChartView, public SpectrumPlot {
  public:
    // guiExecutor: the executor of this widget's thread (a QtExecutor).
    QtSpectrumPlot(std::shared_ptr<Executor> guiExecutor, QWidget* parent = nullptr);
    ~QtSpectrumPlot() override;

    HRESULT Connect(IUnknown* signalBufferService) override;
    HRESULT Disconnect() override;
    HRESULT ExportImage(int32_t format, const std::string& path, IUnknown* reserved,
                        const Variant& reserved1, const Variant& reserved2, int32_t width,
                        int32_t height) override;
    HRESULT TwoValueSetting(int32_t first, int32_t second) override;
    HRESULT ThreeValueSetting(int32_t first, int32_t second, int32_t flag) override;
    HRESULT Redraw(int32_t first, int32_t second) override;
    HRESULT put_Enabled(bool enabled) override;
    HRESULT SetXRange(double minimum, double maximum) override;
    HRESULT OneValueSetting(int32_t value) override;
    HRESULT Freeze() override;
    HRESULT Unfreeze() override;
    HRESULT ResetFirstView() override;
    HRESULT ResetSecondView() override;
    HRESULT SetDisplayOption(int32_t option, bool on) override;
    HRESULT put_DisplayStyle(int32_t style) override;
    HRESULT RegisterStream(const std::string& instrument, int16_t streamId,
                           int32_t deviceId) override;
    HRESULT AddProfileTrace(int32_t deviceId, int32_t streamId, int32_t first, int32_t second,
                            const std::string& kind, int32_t third) override;
    HRESULT SelectStream(int32_t deviceId, int16_t streamId) override;
    HRESULT ShowProfileSpectrum(int32_t deviceId, int16_t streamId, const std::vector<float>& mz,
                                const std::vector<int32_t>& abundances,
                                const std::vector<std::string>& labels, int32_t first,
                                int32_t second, IQvlTskPeakList* peaks, int32_t polarity,
                                int32_t third) override;
    // Action 18 (kPrintAction) prints the plot as shown: through the print
    // dialog where a printer is configured, else to the PDF file
    // TuneSpectrum_<date>_<time>.pdf in the print folder (QTOF_PRINT_FOLDER,
    // else the tune folder's Reports).
    HRESULT PutProperty(const std::string& name, const Variant& value) override;
    std::string printedFile() const override { return printedFile_; }

    // What the plot shows, for tests.
    QLineSeries* series() const { return series_; }
    QScatterSeries* peakMarkers() const { return markers_; }
    // The m/z texts at the peak markers, in the markers' order.
    const std::vector<QString>& peakTexts() const { return peakTexts_; }
    // The selected profile stream (device, stream), and the last action put.
    std::pair<int32_t, int32_t> selectedStream() const { return selected_; }
    int16_t lastAction() const { return lastAction_; }
    QValueAxis* xAxis() const { return xAxis_; }
    QString infoLine() const;
    bool frozen() const { return frozen_; }
    bool plotEnabled() const { return enabled_; }
    int32_t displayStyle() const { return style_; }
    uint64_t shownSequence() const { return shownSequence_; }
    const PlotStatistics& plotStatistics() const { return statistics_; }
    const FeedStatistics& feedStatistics() const { return feed_.statistics(); }
    // Told of every frame handed to the series (the benchmark tells the
    // spectra apart by their titles).
    void onDrawn(std::function<void(const SpectrumFrame&)> observer) {
        drawnObserver_ = std::move(observer);
    }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct ProfileStream {
        int32_t device = 0, stream = 0;
        bool traced = false; // a profile trace was added
    };
    struct PeakMark {
        double mz, height;
    };
    void take(std::shared_ptr<const SpectrumFrame> frame);
    void clearPeaks();
    // Puts each peak's m/z text above its marker (after a change of the
    // plot area or of the axes).
    void placePeakTexts();
    HRESULT writeEmf(const std::string& path, int32_t width, int32_t height) const;
    HRESULT print();
    bool printTo(QPrinter& printer);
    static std::string printFolder();
    void updateTaking();
    void updateView();
    void applyStyle();
    void applyTicks();
    // The intensity axis from 0 to top (or the least top whose tick labels
    // are distinct whole numbers).
    void setIntensityTop(double top);
    void applyColours();
    void showInfo();

    SpectrumFeed feed_;
    QChart* chart_;
    QLineSeries* series_;
    QScatterSeries* markers_;
    QValueAxis* xAxis_;
    QValueAxis* yAxis_;
    double minimum_ = kAutomaticBound, maximum_ = kAutomaticBound;
    bool enabled_ = true;
    bool frozen_ = false;
    bool infoShown_ = true;
    int32_t style_ = kFullStyle;
    bool options_[6] = {true, false, false, false, false, false};
    uint64_t shownSequence_ = 0;
    // The frame (by its count) last painted, and the count of frames taken.
    uint64_t paintedFrame_ = 0, takenFrames_ = 0;
    std::shared_ptr<const SpectrumFrame> shown_;
    // A profile shown (instead of a live spectrum): its title and peaks.
    bool profileShown_ = false;
    QString profileTitle_;
    std::vector<PeakMark> peaks_;
    std::vector<QString> peakTexts_;
    std::vector<class QGraphicsSimpleTextItem*> peakItems_; // owned by the chart
    std::vector<ProfileStream> profileStreams_;
    std::pair<int32_t, int32_t> selected_{0, 0};
    int16_t lastAction_ = 0;
    std::string printedFile_;
    PlotStatistics statistics_;
    std::function<void(const SpectrumFrame&)> drawnObserver_;
};
