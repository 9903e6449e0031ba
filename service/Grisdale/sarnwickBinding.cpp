// The diagnostics library's binding (see sarnwickBinding.h).
#include "sarnwickBinding.h"

#include <dlfcn.h>

#include <cstring>

SarnwickLibrary::SarnwickLibrary(std::string path) : path_(std::move(path)) {}

SarnwickLibrary::~SarnwickLibrary() {
    if (handle_)
        dlclose(handle_);
}

void* SarnwickLibrary::entry(const char* decorated) {
    size_t slot = 0;
    while (slot < std::size(kSarnwickEntries) &&
           std::strcmp(kSarnwickEntries[slot].decorated, decorated) != 0)
        ++slot;
    if (slot == std::size(kSarnwickEntries))
        throw SarnwickMissing(std::string("Sarnwick: no entry point ") + decorated);
    if (entries_[slot])
        return entries_[slot];
    if (!handle_) {
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* why = dlerror();
            throw SarnwickMissing("Sarnwick: the library " + path_ + " could not be loaded: " +
                                  (why ? why : "unknown error"));
        }
    }
    void* found = dlsym(handle_, kSarnwickEntries[slot].plain);
    if (!found)
        throw SarnwickMissing(std::string("Sarnwick: the library ") + path_ +
                              " has no entry point " + decorated + " (" +
                              kSarnwickEntries[slot].plain + ")");
    entries_[slot] = found;
    return found;
}

using TextReader = int32_t(char*, int32_t*, int32_t);

int32_t SarnwickLibrary::openInstrument(const char* address) {
    return bound<int32_t(const char*)>("_openInstrument@4")(address);
}
int32_t SarnwickLibrary::closeInstrument(const char* unused) {
    return bound<int32_t(const char*)>("_closeInstrument@4")(unused);
}
int32_t SarnwickLibrary::pullParms(int32_t count, float* block) {
    return bound<int32_t(int32_t, float*)>("_pullParms@8")(count, block);
}
int32_t SarnwickLibrary::pushParms(int32_t count, const float* block) {
    return bound<int32_t(int32_t, const float*)>("_pushParms@8")(count, block);
}
int32_t SarnwickLibrary::readText(const char* decorated, char* text, int32_t* length,
                                  int32_t size) {
    return bound<TextReader>(decorated)(text, length, size);
}
int32_t SarnwickLibrary::sendTelnetCommand(const char* line) {
    return bound<int32_t(const char*)>("_sendTelnetCommand@4")(line);
}
int32_t SarnwickLibrary::sendTelnetCommandWithResponse(const char* line, char* text,
                                                       int32_t* length, int32_t size) {
    return bound<int32_t(const char*, char*, int32_t*, int32_t)>(
        "_sendTelnetCommandWithResponse@16")(line, text, length, size);
}
int32_t SarnwickLibrary::msePeek(uint32_t address, uint32_t* value) {
    return bound<int32_t(uint32_t, uint32_t*)>("_msePeek@8")(address, value);
}
int32_t SarnwickLibrary::msePoke(uint32_t address, uint32_t value) {
    return bound<int32_t(uint32_t, uint32_t)>("_msePoke@8")(address, value);
}
int32_t SarnwickLibrary::getZanborVoltages(double* values) {
    return bound<int32_t(double*)>("_getZanborVoltages@4")(values);
}
int32_t SarnwickLibrary::readElectrometer(double* picoamps) {
    return bound<int32_t(double*)>("_readElectrometer@4")(picoamps);
}
int32_t SarnwickLibrary::electrometerEnable(int32_t one) {
    return bound<int32_t(int32_t)>("_electrometerEnable@4")(one);
}
int32_t SarnwickLibrary::electrometerDisable(int32_t one) {
    return bound<int32_t(int32_t)>("_electrometerDisable@4")(one);
}
int32_t SarnwickLibrary::dataStats(double* mean, double* peakToPeak, double* noise) {
    return bound<int32_t(double*, double*, double*)>("_dataStats@12")(mean, peakToPeak, noise);
}
int32_t SarnwickLibrary::getQuadDipFrequency(float* frequency) {
    return bound<int32_t(float*)>("_getQuadDipFrequency@4")(frequency);
}
int32_t SarnwickLibrary::setQuadDipFrequency(float frequency) {
    return bound<int32_t(float)>("_setQuadDipFrequency@4")(frequency);
}
int32_t SarnwickLibrary::getQuadPolarityBit(int32_t* bit) {
    return bound<int32_t(int32_t*)>("_getQuadPolarityBit@4")(bit);
}
int32_t SarnwickLibrary::setQuadPolarityBit(int32_t bit) {
    return bound<int32_t(int32_t)>("_setQuadPolarityBit@4")(bit);
}
int32_t SarnwickLibrary::pumpDown(int32_t one) {
    return bound<int32_t(int32_t)>("_pumpDown@4")(one);
}
int32_t SarnwickLibrary::vent(int32_t one) {
    return bound<int32_t(int32_t)>("_vent@4")(one);
}
int32_t SarnwickLibrary::recoverFault(int32_t one) {
    return bound<int32_t(int32_t)>("_recoverFault@4")(one);
}
int32_t SarnwickLibrary::leakCal(int32_t one) {
    return bound<int32_t(int32_t)>("_leakCal@4")(one);
}
int32_t SarnwickLibrary::disableZanborCurrentFaults(int32_t mask) {
    return bound<int32_t(int32_t)>("_disableZanborCurrentFaults@4")(mask);
}
int32_t SarnwickLibrary::startGraphing(int32_t zero) {
    return bound<int32_t(int32_t)>("_startGraphing@4")(zero);
}
int32_t SarnwickLibrary::instrumentMode(int32_t mode) {
    return bound<int32_t(int32_t)>("_instrumentMode@4")(mode);
}
