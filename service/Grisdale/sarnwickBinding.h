// The service program's binding of the diagnostics link library: ISarnwick
// is what the window calls (tests put a recording library in its place);
// SarnwickLibrary loads libSarnwick.so with dlopen at the first call and binds
// each entry with dlsym at its own first call. A library or entry that is
// missing throws SarnwickMissing, whose text names it; the window stops the
// program with that text. Used on the window's thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "sarnwick.h"

class SarnwickMissing : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ISarnwick {
  public:
    virtual ~ISarnwick() = default;
    virtual int32_t openInstrument(const char* address) = 0;
    virtual int32_t closeInstrument(const char* unused) = 0;
    virtual int32_t pullParms(int32_t count, float* block) = 0;
    virtual int32_t pushParms(int32_t count, const float* block) = 0;
    // The eight text readers, by their decorated name ("_getRunState@12").
    virtual int32_t readText(const char* decorated, char* text, int32_t* length,
                             int32_t size) = 0;
    virtual int32_t sendTelnetCommand(const char* line) = 0;
    virtual int32_t sendTelnetCommandWithResponse(const char* line, char* text, int32_t* length,
                                                  int32_t size) = 0;
    virtual int32_t msePeek(uint32_t address, uint32_t* value) = 0;
    virtual int32_t msePoke(uint32_t address, uint32_t value) = 0;
    virtual int32_t getZanborVoltages(double* values) = 0;
    virtual int32_t readElectrometer(double* picoamps) = 0;
    virtual int32_t electrometerEnable(int32_t one) = 0;
    virtual int32_t electrometerDisable(int32_t one) = 0;
    virtual int32_t dataStats(double* mean, double* peakToPeak, double* noise) = 0;
    virtual int32_t getQuadDipFrequency(float* frequency) = 0;
    virtual int32_t setQuadDipFrequency(float frequency) = 0;
    virtual int32_t getQuadPolarityBit(int32_t* bit) = 0;
    virtual int32_t setQuadPolarityBit(int32_t bit) = 0;
    virtual int32_t pumpDown(int32_t one) = 0;
    virtual int32_t vent(int32_t one) = 0;
    virtual int32_t recoverFault(int32_t one) = 0;
    virtual int32_t leakCal(int32_t one) = 0;
    virtual int32_t disableZanborCurrentFaults(int32_t mask) = 0;
    virtual int32_t startGraphing(int32_t zero) = 0;
    virtual int32_t instrumentMode(int32_t mode) = 0;
};

class SarnwickLibrary : public ISarnwick {
  public:
    explicit SarnwickLibrary(std::string path);
    ~SarnwickLibrary() override;
    SarnwickLibrary(const SarnwickLibrary&) = delete;
    SarnwickLibrary& operator=(const SarnwickLibrary&) = delete;

    int32_t openInstrument(const char* address) override;
    int32_t closeInstrument(const char* unused) override;
    int32_t pullParms(int32_t count, float* block) override;
    int32_t pushParms(int32_t count, const float* block) override;
    int32_t readText(const char* decorated, char* text, int32_t* length, int32_t size) override;
    int32_t sendTelnetCommand(const char* line) override;
    int32_t sendTelnetCommandWithResponse(const char* line, char* text, int32_t* length,
                                          int32_t size) override;
    int32_t msePeek(uint32_t address, uint32_t* value) override;
    int32_t msePoke(uint32_t address, uint32_t value) override;
    int32_t getZanborVoltages(double* values) override;
    int32_t readElectrometer(double* picoamps) override;
    int32_t electrometerEnable(int32_t one) override;
    int32_t electrometerDisable(int32_t one) override;
    int32_t dataStats(double* mean, double* peakToPeak, double* noise) override;
    int32_t getQuadDipFrequency(float* frequency) override;
    int32_t setQuadDipFrequency(float frequency) override;
    int32_t getQuadPolarityBit(int32_t* bit) override;
    int32_t setQuadPolarityBit(int32_t bit) override;
    int32_t pumpDown(int32_t one) override;
    int32_t vent(int32_t one) override;
    int32_t recoverFault(int32_t one) override;
    int32_t leakCal(int32_t one) override;
    int32_t disableZanborCurrentFaults(int32_t mask) override;
    int32_t startGraphing(int32_t zero) override;
    int32_t instrumentMode(int32_t mode) override;

  private:
    // The entry of a decorated name, loading the library first; throws SarnwickMissing.
    void* entry(const char* decorated);
    template <class F>
    F* bound(const char* decorated) {
        return reinterpret_cast<F*>(entry(decorated));
    }

    std::string path_;
    void* handle_ = nullptr;
    void* entries_[std::size(kSarnwickEntries)] = {};
};
