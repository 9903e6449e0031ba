// Functions and state of modules that are not built yet, called by the built
// ones under their own names. Each body only records the call (level-2 trace)
// and returns success or a neutral value; the module that owns a function
// takes it over and deletes it here.
#pragma once

#include <cstdint>

#include "records.h"

// ion source and heaters
void setQuadHeater(float temperature);
float getQuadHeater();
void setDGasHeater(float temperature);
float getDGasHeater();
void setAPCIHeater(float temperature);
float getAPCIHeater();
void setSecondSprayPres(float drive);
float getSecondSprayPres();
int sourceType(); // published ion-source type code, -1 for an unknown source

// APPI lamp
int appiLampOn();
int appiLampOff();
int appiLampIsOn();
int appiSetVoltage(int volts);
int appiVoltage();

// slicer
int slicerMoveToIndex(int index);
int getCurrentSlicerIndex();

// high-voltage controller board
extern int g_zanborMode;     // 0 static high voltages, 1 fast polarity switching
extern int g_zanborRevision; // board generation, 0 current
int zanborRevision();
int addZanborTransaction(int nOps, const xActionType* ops, int calledExternally);

// mainboards
extern int g_mainACBoardRev;        // 1 with the AC mainboard (gauge formula)
extern int g_modelTurboManufacture; // 1 for turbo pumps of maker model 1
