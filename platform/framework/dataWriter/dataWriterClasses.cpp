// Registration of the data writer's classes (dataWriterClasses.h).
#include "dataWriterClasses.h"

#include "CDataWriter.h"
#include "dataWriterComponentClasses.h"

const std::vector<ClassInfo>& dataWriterClassInfos() {
    static const std::vector<ClassInfo> infos{
        {CLSID_TessikDataWriter, "", "", "Data Writer Class", "Both"},
        {CLSID_DeviceInformation, "", "", "Device Information Class", "Both"},
        {CLSID_ScanHeader, "", "", "Scan Header Class", "Both"},
        {CLSID_SpectrumFormat, "", "", "Spectrum Format Class", "Both"},
        {CLSID_PointValueFormat, "", "", "Point Value Format Class", "Both"},
        {CLSID_ScanRecord, "", "", "Scan Record Class", "Both"},
        {CLSID_SpectrumParameters, "", "", "Spectrum Parameters Class", "Both"},
        {CLSID_DataDependentParameters, "", "", "Data Dependent Parameters Class", "Both"},
        {CLSID_TimeSegment, "", "", "Time Segment Class", "Both"},
        {CLSID_BinaryData, "", "", "Binary Data Class", "Both"},
        {CLSID_ActualsInformation, "", "", "Actuals Information Class", "Both"},
        {CLSID_CalibrationCoefficients, "", "", "Calibration Coefficients Class", "Both"}};
    return infos;
}

namespace {

class DataWriterRegistrations {
  public:
    DataWriterRegistrations() {
        const std::vector<ClassInfo>& i = dataWriterClassInfos();
        ClassRegistry& r = ClassRegistry::instance();
        cookies_ = {r.registerClass<CDataWriter>(i[0]),
                    r.registerClass<CDeviceInformation>(i[1]),
                    r.registerClass<CScanHeader>(i[2]),
                    r.registerClass<CSpectrumFormat>(i[3]),
                    r.registerClass<CPointValueFormat>(i[4]),
                    r.registerClass<CScanRecordComponent>(i[5]),
                    r.registerClass<CSpectrumParameters>(i[6]),
                    r.registerClass<CDataDependentParameters>(i[7]),
                    r.registerClass<CTimeSegmentComponent>(i[8]),
                    r.registerClass<CBinaryData>(i[9]),
                    r.registerClass<CActualsInformation>(i[10]),
                    r.registerClass<CCalibrationCoefficients>(i[11])};
    }
    ~DataWriterRegistrations() {
        for (const ClassRegistry::Cookie cookie : cookies_)
            ClassRegistry::instance().revoke(cookie);
    }

  private:
    std::vector<ClassRegistry::Cookie> cookies_;
};

const DataWriterRegistrations g_dataWriterRegistrations;

} // namespace
