// clsQuadTuneParamsXML: the quadrupole and Lens 2 RF settings of the tune
// parameters file TuneParams.xml in the tune folder, read only. The file is
// loaded once, when the object is made; the Tune entry of a source and
// polarity is found by comparing its attributes, not by a query built from
// them. Numbers convert in the C locale, halves to even. Boxes go through the
// installed prompt. Used on its creator's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "quadTuneTypes.h"
#include "xmlDocument.h"

// QuadLens2RFParams and Lens2RFMassRampParams are the autotune server's
// records (Kestrune.h).

namespace QuadTuneParamXMLFileStatusEnum {
enum Value : int32_t {
    ERROR_AutotuneParamsXMLFileNotFound = -901,
    ERROR_LoadingAutotuneParamsFromXML = -902,
    ERROR_UnrecognizedAutotuneType = -903,
    ERROR_ItemNotFound = -904,
    ERROR_MissingNode = -905,
    ERROR_InvalidLimitGroupType = -906,
};
} // namespace QuadTuneParamXMLFileStatusEnum

class clsQuadTuneParamsXML {
  public:
    // Loads the file (a box "Failed to load XML file" and an empty document
    // when it does not load); error -901 when the globals cannot be made.
    clsQuadTuneParamsXML();

    static std::string GetAutotuneParameterXMLPath() { return "TuneParams.xml"; }

    // The record of a source, polarity ("pos"/"neg" on return) and peak width
    // ("Narrow", "Medium", "Wide"); false on any failure (boxes for a missing
    // QuadMasses node or Quad section), the record as far as it was filled.
    bool GetQuadTuneParams(const std::string& source, std::string& polarity,
                           const std::string& peakWidth, QuadTuneParams& params);
    bool GetQuadPeakWidthParams(double& reserved, double& narrowShift, double& mediumFactor,
                                double& wideFactor);
    // False after a box when the Lens2RF node is missing; other failures raise.
    bool GetQuadLens2RFParams(const std::string& source, std::string& polarity,
                              QuadLens2RFParams& params);

  private:
    pugi::xml_node tuneEntry(const std::string& source, const std::string& polarityKey) const;
    bool inMassRange(double mz) const;

    XmlDocument document_;
    ComPtr<_clsTOFGlobals> globals_;
    ComPtr<_TuneGlobals> tuneGlobals_;
};

// "pos" when the text holds "pos" in any case, else "neg".
std::string quadPolarityKey(const std::string& polarity);
