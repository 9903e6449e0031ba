// The report pages: page 1 the tune-family fields, the calibration, the
// calibrant table with its mass-error chart and the graphics; then the
// setpoint groups and the actuals; the quadrupole layouts add the
// peak-width tables and the Lens 2 table with its voltage chart.
#include "tuneReportRender.h"

#include <QString>
#include <filesystem>

#include "pdfReport.h"
#include "xmlDocument.h"

namespace {

namespace fs = std::filesystem;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

std::string textOf(pugi::xml_node node) {
    return node.child_value();
}

std::vector<pugi::xml_node> elements(pugi::xml_node parent) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            out.push_back(c);
    return out;
}

bool fail(std::string* error, const std::string& file, const std::string& reason) {
    if (error)
        *error = file + ": " + reason;
    return false;
}

// A number of the document, nullopt for a text that is none.
std::optional<double> numberOf(pugi::xml_node node) {
    return xmlParseDouble(textOf(node));
}

void nameValueTable(PdfReport& pdf, pugi::xml_node parent) {
    std::vector<QStringList> rows;
    for (pugi::xml_node e : elements(parent))
        rows.push_back({q(e.name()), q(textOf(e))});
    pdf.table({"Name", "Value"}, rows);
}

const char* const kSpectrumColumns[] = {"ExpectedMass",  "ActualMass",     "FlightTime",
                                        "Height",        "Resolution",     "FWHM",
                                        "MassErrorInMz", "MassErrorInPPM", "CalibrationStdDev"};
constexpr int kResolutionColumn = 4;

void spectrumSection(PdfReport& pdf, pugi::xml_node spectrum, bool hiRes) {
    pdf.heading("Calibrant peaks (TTISpectrum)", 40.0);
    QStringList headers;
    for (const char* c : kSpectrumColumns)
        headers << c;
    std::vector<QStringList> rows;
    PdfReport::Series errors{"Mass error (ppm)", {}};
    for (pugi::xml_node list : spectrum.children("MassList")) {
        QStringList row;
        for (const char* c : kSpectrumColumns)
            row << q(textOf(list.child(c)));
        rows.push_back(row);
        const auto mass = numberOf(list.child("ExpectedMass"));
        const auto ppm = numberOf(list.child("MassErrorInPPM"));
        if (mass && ppm)
            errors.points.emplace_back(*mass, *ppm);
    }
    pdf.table(headers, rows, hiRes ? kResolutionColumn : -1);
    pdf.chart("Mass error against expected mass", "Expected mass (m/z)", "Mass error (ppm)",
              {errors}, 60.0);
}

void quadSections(PdfReport& pdf, pugi::xml_node results) {
    pdf.newPage();
    pdf.heading("Quadrupole calibration (PeakWidth)");
    const char* fields[] = {"widthTarget", "widthTolerance", "massTolerance", "widthGain",
                            "widthOffset", "massGain",       "massOffset"};
    const char* peaks[] = {"massTarget",  "massActual", "massDelta",
                           "widthActual", "widthDelta", "abundance"};
    QStringList headers{"Peak width"};
    for (const char* f : fields)
        headers << f;
    std::vector<QStringList> rows;
    QStringList peakHeaders{"Peak width", "Peak"};
    for (const char* f : peaks)
        peakHeaders << f;
    std::vector<QStringList> peakRows;
    for (pugi::xml_node width : elements(results.child("PeakWidth"))) {
        QStringList row{q(width.name())};
        for (const char* f : fields)
            row << q(textOf(width.child(f)));
        rows.push_back(row);
        for (const char* mz : {"mz1", "mz2"}) {
            QStringList peak{q(width.name()), mz};
            for (const char* f : peaks)
                peak << q(textOf(width.child(mz).child(f)));
            peakRows.push_back(peak);
        }
    }
    pdf.table(headers, rows);
    pdf.table(peakHeaders, peakRows);

    pugi::xml_node lens2 = results.child("Lens2RF");
    pdf.heading("Lens 2 RF (phase " + q(textOf(lens2.child("Phase"))) + ")");
    std::vector<QStringList> lensRows;
    PdfReport::Series rf{"RF voltage", {}}, dc{"DC voltage", {}};
    for (pugi::xml_node list : lens2.children("MassList")) {
        lensRows.push_back({q(textOf(list.child("Mass"))), q(textOf(list.child("RFVoltage"))),
                            q(textOf(list.child("DCVoltage")))});
        const auto m = numberOf(list.child("Mass"));
        if (const auto v = numberOf(list.child("RFVoltage")); m && v)
            rf.points.emplace_back(*m, *v);
        if (const auto v = numberOf(list.child("DCVoltage")); m && v)
            dc.points.emplace_back(*m, *v);
    }
    pdf.table({"Mass", "RFVoltage", "DCVoltage"}, lensRows);
    pdf.chart("Lens 2 voltages against mass", "Mass (m/z)", "Voltage (V)", {rf, dc}, 60.0);
}

} // namespace

bool renderTuneReport(const std::string& folder, std::optional<TuneReportLayout> layout,
                      TuneReportRendering& rendering, std::string* error) {
    const std::string optionsPath = folder + "/options.xml";
    XmlDocument options;
    XmlError xmlError;
    if (!options.loadFile(optionsPath, &xmlError))
        return fail(error, optionsPath, xmlError.message);
    pugi::xml_node command = options.root().child("Command");
    const std::string resultsPath = textOf(command.child("ResultsFullName"));
    const std::string pdfPath = textOf(command.child("DestinationFullName"));
    if (resultsPath.empty() || pdfPath.empty())
        return fail(error, optionsPath,
                    "no Command/ResultsFullName or Command/DestinationFullName");
    XmlDocument results;
    if (!results.loadFile(resultsPath, &xmlError))
        return fail(error, resultsPath, xmlError.message);
    pugi::xml_node family = results.root().child("TOFTuneResults");
    const bool quadDocument = !family;
    if (!family)
        family = results.root().child("QuadTuneResults");
    if (!family)
        return fail(error, resultsPath, "no TOFTuneResults or QuadTuneResults element");
    pugi::xml_node res = family.child("PositiveResults");
    if (!res)
        return fail(error, resultsPath, "no PositiveResults element");
    const TuneReportLayout chosen =
        layout ? *layout
               : TuneReportLayout{quadDocument ? "QuadAutotune" : "TOFTune", quadDocument, false,
                                  false};

    PdfReport pdf(q(pdfPath));
    if (!pdf.ok())
        return fail(error, pdfPath, "cannot be written");
    pdf.title("Tune Report: " + q(textOf(family.child("TuneReportType"))));
    std::vector<std::pair<QString, QString>> header = {
        {"Tune type", q(textOf(family.child("TuneReportType")))},
        {"Date and time", q(textOf(family.child("TuneDateTime")))},
        {"Polarity", q(textOf(family.child("polarity")))},
        {"Model", q(textOf(family.child("msModel")))},
        {"Tune file", q(textOf(family.child("TuneDataPathName")))},
    };
    if (chosen.model4807) {
        header.push_back({"Ion source", q(textOf(family.child("sourceType")))});
        header.push_back({"Instrument", q(textOf(family.child("msInstrumentID")))});
    }
    if (const std::string comment = textOf(family.child("UserComment")); !comment.empty())
        header.push_back({"Comment", q(comment)});
    for (pugi::xml_node e : elements(family.child("InstrumentState")))
        header.push_back({q(e.name()), q(textOf(e))});
    if (const std::string amu = textOf(res.child("TTIQuadAMU")); !amu.empty())
        header.push_back({"Quad AMU", q(amu)});
    pdf.fields(header);

    pdf.heading("Calibration");
    std::vector<std::pair<QString, QString>> calibration;
    for (pugi::xml_node e : elements(res.child("Calibration")))
        calibration.push_back({q(e.name()), q(textOf(e))});
    pdf.fields(calibration);

    spectrumSection(pdf, res.child("TTISpectrum"), chosen.hiRes);

    const std::vector<pugi::xml_node> graphics = elements(res.child("Graphics"));
    if (!graphics.empty())
        pdf.heading("Graphics", 60.0);
    for (pugi::xml_node g : graphics) {
        const std::string file = textOf(g);
        pdf.picture(q((fs::path(folder) / file).string()), q(std::string(g.name()) + ": " + file),
                    55.0);
    }

    pdf.newPage();
    for (pugi::xml_node group : elements(res.child("Setpoints"))) {
        pdf.heading("Setpoints: " + q(group.name()));
        nameValueTable(pdf, group);
    }
    pdf.heading("Actuals");
    nameValueTable(pdf, res.child("Actuals"));

    if (chosen.quad)
        quadSections(pdf, res);

    QString why;
    if (!pdf.finish(&why))
        return fail(error, pdfPath, why.toStdString());
    rendering.pdfPath = pdfPath;
    rendering.pages = pdf.pageCount();
    return true;
}
