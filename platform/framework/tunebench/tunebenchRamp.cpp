// tunebench's ramp command (see tunebenchRamp.h).
#include "tunebenchRamp.h"

#include <chrono>
#include <cstdio>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "TOFTuneLib.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"
#include "qtExecutor.h"
#include "rampServer.h"
#include "rampTypes.h"
#include "shell/variantArrays.h"
#include "tof_optimize_ui.h"
#include "tunebenchOptions.h"

namespace {

class DoneSink : public ComObjectRoot, public __IRamper {
  public:
    using Interfaces = ComInterfaces<ComInterface<__IRamper>, ComInterface<IDispatch, __IRamper>>;
    HRESULT TestEvent() override { return S_OK; }
    HRESULT RampDone(int32_t* result, Bstr* message) override {
        done = true;
        this->result = *result;
        this->message = message->str();
        if (onDone)
            onDone();
        return S_OK;
    }
    bool done = false;
    int32_t result = 0;
    std::string message;
    std::function<void()> onDone;
};

} // namespace

bool parseRampCommand(const std::vector<std::string>& arguments, const std::string& ui,
                      RampCommand* command, std::string* error) {
    if (arguments.size() < 5) {
        *error = "ramp needs NAME START END STEP MASS...";
        return false;
    }
    RampCommand parsed;
    parsed.name = arguments[0];
    double* const values[] = {&parsed.start, &parsed.end, &parsed.step};
    for (size_t i = 0; i < 3; ++i)
        if (!parseTunebenchNumber(arguments[i + 1], values[i])) {
            *error = "not a number: " + arguments[i + 1];
            return false;
        }
    for (size_t i = 4; i < arguments.size(); ++i) {
        double mass = 0.0;
        if (!parseTunebenchNumber(arguments[i], &mass)) {
            *error = "not a mass: " + arguments[i];
            return false;
        }
        parsed.masses.push_back(mass);
    }
    parsed.clientType = ui == "none"   ? UIType::NO_UI
                        : ui == "full" ? UIType::FULL_UI
                                       : UIType::PARTIAL_UI;
    *command = parsed;
    return true;
}

RampReport rampThroughServer(const RampCommand& command, int timeoutSeconds) {
    RampReport report;
    const bool window = command.clientType != UIType::NO_UI;
    std::unique_ptr<QApplication> application;
    std::shared_ptr<Executor> loop;
    if (window) {
        static int argc = 1;
        static char name[] = "tunebench";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            application = std::make_unique<QApplication>(argc, argv);
        installQtRampChartView();
        loop = std::make_shared<QtExecutor>();
    } else {
        loop = std::make_shared<QueueExecutor>();
    }
    {
        const ExecutorBinding binding(loop);
        ComPtr<_IRamper> ramper;
        HRESULT hr = createInstance(kProgId_IRamper, ramper);
        if (FAILED(hr)) {
            report.message = "the ramp server did not start: " + hresultText(hr);
            return report;
        }
        const ComPtr<DoneSink> sink = makeComObject<DoneSink>();
        ComPtr<IConnectionPointContainer> container;
        ComPtr<IConnectionPoint> point;
        uint32_t cookie = 0;
        if (FAILED(ramper.queryInterface(container)) ||
            FAILED(container->FindConnectionPoint(__IRamper::iid, point.put())) ||
            FAILED(point->Advise(static_cast<__IRamper*>(sink.get()), &cookie))) {
            report.message = "RampDone could not be connected";
            return report;
        }

        OPTIMIZE_PARAMETERS request;
        Bstr name(command.name);
        bool group = false;
        ramper->IsSupportedGroupParam(&name, &group);
        if (group) {
            ramper->CreateSetpointInternalNameArrayFromGroupParamName(&name,
                                                                      &request.parameterNames);
        } else {
            request.parameterNames = {command.name};
        }
        report.members = request.parameterNames;
        ComPtr<_TuneGlobals> tune;
        if (SUCCEEDED(createInstance(CLSID_TuneGlobals, tune)))
            tune->GetCurrentCalibrationObjFromDD(request.massTimeDLL.put());
        request.groupParamTitle = command.name;
        request.stepStart = command.start;
        request.stepEnd = command.end;
        request.stepSize = command.step;
        request.deltaMass = 1.0;
        request.percentT = 0.0;
        request.settlingTime = command.settlingMs;
        request.massList = Variant(doubleVector(command.masses));
        request.peakType = PeakFeatureToOptimizeEnum::Height;
        request.ptsTosmooth = 3;

        int32_t clientType = command.clientType;
        int32_t started = -1;
        hr = ramper->RampParameter(&clientType, &request, &started);
        if (FAILED(hr) || started != 0) {
            report.message = "the ramp did not start: " + hresultText(hr);
            return report;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        if (window) {
            QEventLoop events;
            sink->onDone = [&events] { events.quit(); };
            QTimer::singleShot(timeoutSeconds * 1000, &events, [&events] { events.quit(); });
            if (!sink->done)
                events.exec();
        } else {
            auto* queue = static_cast<QueueExecutor*>(loop.get());
            while (!sink->done && std::chrono::steady_clock::now() < until)
                queue->pumpFor(100);
        }
        if (!sink->done) {
            report.message = "no RampDone within " + std::to_string(timeoutSeconds) + " s";
            return report;
        }
        report.result = sink->result;
        report.message = sink->message;
        if (sink->result == 0) {
            std::vector<OPTIMUM_POINT_LIST> optimum;
            RampArray2D<OPTIMUM_POINT_LIST> raw;
            int32_t fetched = -1;
            ramper->GetResultData(&optimum, &raw, &fetched);
            if (fetched == 0 && !optimum.empty()) {
                report.ok = true;
                report.optimumX = xValues(optimum[0]);
                report.optimumY = optimum[0].y;
                for (int32_t j = 0; j <= raw.ubound(2); ++j) {
                    const std::vector<float> x = xValues(raw(0, j));
                    report.stepX.push_back(x.empty() ? 0.0f : x[0]);
                    report.stepY.push_back(raw(0, j).y);
                }
            }
        }
        point->Unadvise(cookie);
    }
    RampServer::waitUntilEnded(5000);
    return report;
}

std::string formatRamp(const RampReport& report) {
    std::string text = "ramp: " + std::to_string(report.result) + " " + report.message + "\n";
    std::string members;
    for (const std::string& m : report.members)
        members += (members.empty() ? "" : ", ") + m;
    text += "setpoints: " + members + "\n";
    char line[96];
    for (size_t j = 0; j < report.stepX.size(); ++j) {
        std::snprintf(line, sizeof line, "step %zu: x %g height %d\n", j,
                      static_cast<double>(report.stepX[j]), report.stepY[j]);
        text += line;
    }
    if (report.ok) {
        std::string x;
        for (const float v : report.optimumX) {
            std::snprintf(line, sizeof line, "%s%g", x.empty() ? "" : ", ", static_cast<double>(v));
            x += line;
        }
        text += "optimum: x " + x + " height " + std::to_string(report.optimumY) + "\n";
    }
    return text;
}
