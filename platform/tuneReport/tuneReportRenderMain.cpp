// tuneReportRender: renders a tune report folder into the PDF its options
// name and opens it with the viewer, as the tune panel starts it:
//
//   tuneReportRender /p REPORT_FOLDER LAYOUT_FILE [--viewer PROGRAM]
//   tuneReportRender REPORT_FOLDER                (by hand)
//
// The viewer is --viewer, else TUNEREPORTRENDER_VIEWER, else xdg-open;
// "none" opens nothing. It is started with the PDF's path (no shell) and
// not waited for. Exit status 0 when the PDF was written, 1 with one line
// on standard error naming the file and the reason otherwise, 2 for a bad
// command line. Without a display the off-screen platform is used.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detachedProgram.h"
#include "tuneReportRender.h"

namespace {

constexpr const char* kDefaultViewer = "xdg-open";

// Qt's own warnings (such as a missing runtime folder) would break the
// one-line failure report; only critical messages get through.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int usage(FILE* out = stderr) {
    std::fprintf(out,
                 "usage: tuneReportRender [/p] REPORT_FOLDER [LAYOUT_FILE] [--viewer PROGRAM]\n"
                 "  Renders the tune report of REPORT_FOLDER as a PDF and opens it.\n"
                 "  --viewer PROGRAM  the program the PDF is opened with (default:\n"
                 "                    TUNEREPORTRENDER_VIEWER, else xdg-open; none: no viewer)\n"
                 "  --help            this text\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string folder, layoutFile, viewer;
    if (const char* v = std::getenv("TUNEREPORTRENDER_VIEWER"); v && *v)
        viewer = v;
    else
        viewer = kDefaultViewer;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--viewer") {
            if (++i >= argc)
                return usage();
            viewer = argv[i];
        } else if (a == "/p") {
            if (++i >= argc)
                return usage();
            folder = argv[i];
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else {
            positional.push_back(a);
        }
    }
    if (folder.empty() && !positional.empty()) {
        folder = positional.front();
        positional.erase(positional.begin());
    }
    if (!positional.empty())
        layoutFile = positional.front();
    if (folder.empty() || positional.size() > 1)
        return usage();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietQtMessages);
    QApplication app(argc, argv);

    std::optional<TuneReportLayout> layout;
    if (!layoutFile.empty()) {
        layout = tuneReportLayoutOf(layoutFile);
        if (!layout) {
            std::fprintf(stderr, "%s: not a tune report layout\n", layoutFile.c_str());
            return 1;
        }
    }
    TuneReportRendering rendering;
    std::string error;
    if (!renderTuneReport(folder, layout, rendering, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (viewer != "none" && !startDetached({viewer, rendering.pdfPath}))
        std::fprintf(stderr, "%s: the viewer %s could not be started\n", rendering.pdfPath.c_str(),
                     viewer.c_str());
    return 0;
}
