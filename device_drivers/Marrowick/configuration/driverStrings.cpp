// The driver's constant strings (see driverStrings.h).
#include "configuration/driverStrings.h"

#include <mutex>

#include "parameters/modelAccess.h"

const Bstr g_bstrMSOptionsKey("MSOptions");

const std::array<Bstr, 6> g_supportedTofModels = {
    Bstr("R4701A"), Bstr("R4702A"), Bstr("R4703A"), Bstr("R4704A"), Bstr("R4705A"), Bstr("R4706A"),
};

const std::array<Bstr, 10> g_supportedQTofModels = {
    Bstr("R4801A"), Bstr("R4802A"), Bstr("R4802B"), Bstr("R4803A"), Bstr("R4803B"),
    Bstr("R4804A"), Bstr("R4805A"), Bstr("R4805B"), Bstr("R4807A"), Bstr("R4808A"),
};

namespace {

std::mutex g_instrumentTypeMutex;
Bstr g_instrumentType("TOF");

} // namespace

Bstr instrumentTypeText() {
    std::lock_guard lock(g_instrumentTypeMutex);
    return g_instrumentType;
}

void setInstrumentTypeText(const Bstr& type) {
    std::lock_guard lock(g_instrumentTypeMutex);
    g_instrumentType = type;
}

ModelFamily supportedModelFamily(std::string_view model) {
    if (modelListed(g_supportedTofModels, model))
        return ModelFamily::Tof;
    if (modelListed(g_supportedQTofModels, model))
        return ModelFamily::QTof;
    return ModelFamily::Unsupported;
}

Bstr driverString(int32_t id) {
    switch (id) {
    case IDS_LOC_CALIBRATESOLUTION:
        return Bstr("CalibrateSolution");
    case IDS_LOC_LCSTREAMTOMS:
        return Bstr("LCStreamToMS");
    case IDS_LOC_RUNSTATE:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[RUNSTATE]");
    case IDS_LOC_NRDYSTATE:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[NRDYSTATE]");
    case IDS_LOC_RAWDATASTATE:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[RAWDATASTATE]");
    case IDS_LOC_CONTROLSTATE:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]");
    case IDS_LOC_ERRORSTATE:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[ERRORSTATE]");
    case IDS_LOC_NRDYTEXTLONG:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[NRDYTEXTLONG]");
    case IDS_LOC_NRDYTEXTSHORT:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[NRDYTEXTSHORT]");
    case IDS_LOC_COMPONENTMODEL:
        return Bstr("REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]");
    case IDS_LOC_RUNTIME:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[RUNTIME]");
    case IDS_LOC_REFMASSESIONSFOUND:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[REFMASSESIONSFOUND]");
    case IDS_LOC_IONSOURCE:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[IONSOURCE]");
    case IDS_LOC_APPIUVLAMPON:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[APPIUVLAMPON]");
    case IDS_LOC_INSTRUMENTSTATE1:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[INSTRUMENTSTATE1]");
    case IDS_LOC_INSTRUMENTSTATE2:
        return Bstr("REG[ACTUAL].OBJ[1].NDR[INSTRUMENTSTATE2]");
    case IDS_LOC_NONSCANACTUAL:
        return Bstr("NonscanActualsValueFromIndex(%d)");
    default: {
        const char* msOption = msOptionName(id);
        return msOption ? Bstr(msOption) : Bstr();
    }
    }
}
