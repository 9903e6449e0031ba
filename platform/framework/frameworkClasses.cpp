// Registration of the framework's classes (see frameworkClasses.h).
#include "frameworkClasses.h"

#include "BrolErrorReport.h"
#include "BrolTrace.h"
#include "ErrorDialog.h"
#include "InstrumentManager.h"
#include "ProfilePeakFinder.h"
#include "QvlAuxiliaryComponent.h"
#include "QvlMSConfig.h"
#include "QvlTskMTCalc.h"
#include "QvlTskPeakFind.h"
#include "ReferenceMassCorrector.h"
#include "SystemInfo.h"

const ClassInfo& systemInfoClassInfo() {
    static const ClassInfo info{CLSID_SystemInfo, "", "", "SystemInfo Class", "Both"};
    return info;
}

const ClassInfo& errorReportClassInfo() {
    static const ClassInfo info{CLSID_BrolErrorReport, "", "", "Error Report Class", "Both"};
    return info;
}

const ClassInfo& brolTraceClassInfo() {
    static const ClassInfo info{CLSID_BrolTrace, kBrolTraceProgId,
                                kBrolTraceVersionIndependentProgId, "Trace Class", "Both"};
    return info;
}

const ClassInfo& massTimeCalculatorClassInfo() {
    static const ClassInfo info{CLSID_QvlTskMTCalc, "", "", "QvlTskMTCalc Class", "Both"};
    return info;
}

const ClassInfo& peakFinderClassInfo() {
    static const ClassInfo info{CLSID_QvlTskPeakFinder, "", "", "QvlTskPeakFinder Class", "Both"};
    return info;
}

const ClassInfo& peakFindParamsClassInfo() {
    static const ClassInfo info{CLSID_QvlTskPeakFindParams, "", "", "QvlTskPeakFindParams Class",
                                "Both"};
    return info;
}

const ClassInfo& profilePeakFinderClassInfo() {
    static const ClassInfo info{CLSID_ProfilePeakFinder, "", "", "ProfilePeakFinder Class", "Both"};
    return info;
}

const ClassInfo& referenceMassCorrectorClassInfo() {
    static const ClassInfo info{CLSID_ReferenceMassCorrector, "", "", "ISTD Class", "Both"};
    return info;
}

const ClassInfo& msConfigurationClassInfo() {
    static const ClassInfo info{CLSID_QvlMSConfig,   "",     "",
                                "QvlMSConfig Class", "Free", ClassServer::LocalServer};
    return info;
}

const ClassInfo& auxiliaryComponentClassInfo() {
    static const ClassInfo info{CLSID_QvlAuxiliaryComponent, "", "", "Auxiliary Component Class",
                                "Both"};
    return info;
}

const ClassInfo& instrumentManagerClassInfo() {
    static const ClassInfo info{CLSID_InstrumentManager, "", "", "InstrumentManager Class", "Both"};
    return info;
}

const ClassInfo& errorDialogClassInfo() {
    static const ClassInfo info{CLSID_ErrorDialog, "", "", "ErrorDialog Class", "Both"};
    return info;
}

namespace {

class FrameworkRegistrations {
  public:
    FrameworkRegistrations() {
        ClassRegistry& registry = ClassRegistry::instance();
        cookies_[0] = registry.registerClass<CSystemInfo>(systemInfoClassInfo());
        cookies_[1] = registry.registerClass<CBrolErrorReport>(errorReportClassInfo());
        cookies_[2] = registry.registerClass<CBrolTrace>(brolTraceClassInfo());
        cookies_[3] = registry.registerClass<CQvlTskMTCalc>(massTimeCalculatorClassInfo());
        cookies_[4] = registry.registerClass(msConfigurationClassInfo(), makeQvlMSConfigFactory());
        cookies_[5] = registry.registerClass<CQvlAuxiliaryComponent>(auxiliaryComponentClassInfo());
        cookies_[6] =
            registry.registerClass<CReferenceMassCorrector>(referenceMassCorrectorClassInfo());
        cookies_[7] = registry.registerClass<CInstrumentManager>(instrumentManagerClassInfo());
        cookies_[8] = registry.registerClass<CQvlTskPeakFinder>(peakFinderClassInfo());
        cookies_[9] = registry.registerClass<CQvlTskPeakFindParams>(peakFindParamsClassInfo());
        cookies_[10] = registry.registerClass<CErrorDialog>(errorDialogClassInfo());
        cookies_[11] = registry.registerClass<CProfilePeakFinder>(profilePeakFinderClassInfo());
    }
    ~FrameworkRegistrations() {
        for (const ClassRegistry::Cookie cookie : cookies_)
            ClassRegistry::instance().revoke(cookie);
    }

  private:
    ClassRegistry::Cookie cookies_[12] = {};
};

const FrameworkRegistrations g_frameworkRegistrations;

} // namespace
