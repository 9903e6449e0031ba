// Stand-in bodies of functions whose modules are not built yet (see pending.h).
#include "pending.h"

#include "trace.h"

// ion source and heaters
void setQuadHeater(float temperature) {
    debugTrace(2, "setQuadHeater():  pending [%.2f]\r\n", static_cast<double>(temperature));
}
float getQuadHeater() {
    debugTrace(2, "getQuadHeater():  pending\r\n");
    return 0.0f;
}
void setDGasHeater(float temperature) {
    debugTrace(2, "setDGasHeater():  pending [%.2f]\r\n", static_cast<double>(temperature));
}
float getDGasHeater() {
    debugTrace(2, "getDGasHeater():  pending\r\n");
    return 0.0f;
}
void setAPCIHeater(float temperature) {
    debugTrace(2, "setAPCIHeater():  pending [%.2f]\r\n", static_cast<double>(temperature));
}
float getAPCIHeater() {
    debugTrace(2, "getAPCIHeater():  pending\r\n");
    return 0.0f;
}
void setSecondSprayPres(float drive) {
    debugTrace(2, "setSecondSprayPres():  pending [%.2f]\r\n", static_cast<double>(drive));
}
float getSecondSprayPres() {
    debugTrace(2, "getSecondSprayPres():  pending\r\n");
    return 0.0f;
}
int sourceType() {
    debugTrace(2, "sourceType():  pending\r\n");
    return 0;
}

// APPI lamp
int appiLampOn() {
    debugTrace(2, "appiLampOn():  pending\r\n");
    return 1;
}
int appiLampOff() {
    debugTrace(2, "appiLampOff():  pending\r\n");
    return 1;
}
int appiLampIsOn() {
    debugTrace(2, "appiLampIsOn():  pending\r\n");
    return 0;
}
int appiSetVoltage(int volts) {
    debugTrace(2, "appiSetVoltage():  pending [%d]\r\n", volts);
    return 1;
}
int appiVoltage() {
    debugTrace(2, "appiVoltage():  pending\r\n");
    return 0;
}

// slicer
int slicerMoveToIndex(int index) {
    debugTrace(2, "slicerMoveToIndex():  pending [%d]\r\n", index);
    return index;
}
int getCurrentSlicerIndex() {
    debugTrace(2, "getCurrentSlicerIndex():  pending\r\n");
    return 0;
}

// high-voltage controller board
int g_zanborMode = 0;
int g_zanborRevision = 0;
int zanborRevision() {
    return g_zanborRevision;
}
int addZanborTransaction(int nOps, const xActionType* ops, int calledExternally) {
    debugTrace(2, "addZanborTransaction():  pending [%d ops, first 0x%x=0x%x, external %d]\r\n",
               nOps, nOps > 0 && ops ? ops[0].address : 0u, nOps > 0 && ops ? ops[0].value : 0u,
               calledExternally);
    return 1;
}

// mainboards
int g_mainACBoardRev = 0;
int g_modelTurboManufacture = 0;
