// The method's parameter atom and the driver's table atoms through the real
// Velmond on the healthy emulated instrument, brought to READY as an
// operator does it. The data instance comes online over its own firmware
// link (libLinkwell.so in this process, from 127.0.0.2); a second client of
// the atom server watches what the firmware sends to every client: the
// parameter response (with the operator's inlet controls), the containers
// after it, the tune profile's answers, the relayed ramp and isolation tables
// and the decision engine's setups and controls.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>

#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "atom.h"
#include "dataDependentMethod.h"
#include "ddeRecords.h"
#include "diagnostics/Log_File.h"
#include "driver/driverFirmwareFixture.h"
#include "instance/CDataInstance.h"
#include "link/CQTofCommDrv.h"
#include "linkwellSettings.h"
#include "parameterBlock.h"
#include "safeArray.h"
#include "scopedSetting.h"
#include "support/atomClient.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "tempFolder.h"
#include "tuneRecords.h"

namespace {

using Words = std::vector<uint32_t>;

uint32_t blockWord(const Words& atom, int word) {
    return atom.at(static_cast<size_t>(kParmSetpointWord + word));
}

Variant doubles(std::initializer_list<double> values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

std::unique_ptr<ParameterOut> request(int32_t type, int32_t value = 0) {
    auto r = std::make_unique<ParameterOut>();
    r->m_ParameterOutType = type;
    r->m_nValue = value;
    return r;
}

} // namespace

class ParameterAtomFirmwareTest : public DriverFirmwareTest {
  protected:
    ParameterAtomFirmwareTest() {
        globalEnumMSInstumentType = -1;
        globalNewGenerationFlag = 0;
    }

    // The READY instrument, its ion source identified, watched by the second
    // client, and the data instance online with the method of one segment,
    // 100 to 1700 m/z. The data instance sends every time segment again when
    // the reported source changes; online before the identification it would
    // do so twice, at times of its own: the parameter atom ends a running tune
    // profile, and the lens-2 tables, sent once per connection, would go out
    // before the test has set them.
    void readyAndOnline() {
        ASSERT_TRUE(server_.start(healthyBoardOptions(server_))) << server_.log();
        ASSERT_TRUE(observer_.connectTo(server_.atomPort()));
        ASSERT_FALSE(reachReady(server_, observer_).empty()) << server_.log();
        ASSERT_FALSE(awaitIdentifiedSource(observer_).empty()) << server_.log();
        attachDriver();
        method_ = methodObjects_.last();
        ASSERT_TRUE(method_);
        put("enumLenOfTrans", Variant(int16_t{0}));
        instance().SetIonSourceType(instance().GetSetpointSprayChamber());
        instance().States().SetControlBit(kControlOperating, 1);
        ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
        // The first container asks for the slicer run times: the worker sends from then on.
        ASSERT_TRUE(eventually([&] { return instance().SlicerRunTimes().has_value(); }, 15.0))
            << server_.log();
    }
    void put(const char* name, const Variant& value) {
        ASSERT_EQ(method_->put_SetpointValueForViewContext(method_->indexOf(name), 0, 0, 0, value),
                  S_OK)
            << name;
    }
    AtomClient observer_;
    ComPtr<CFakeMethodObject> method_;
};

TEST_F(ParameterAtomFirmwareTest, TheMethodsAtomIsAcknowledgedAndItsRangeShapesTheContainers) {
    readyAndOnline();
    // What the fill gives for segment 0, to compare with the firmware's view.
    Words expected(kDriverAtomWords, 0);
    ASSERT_EQ(instance().CopySafeArrayToKeelboard(0, 0, &expected), S_OK);
    const uint32_t first = blockWord(expected, e_range_start_segments);
    const uint32_t length = blockWord(expected, e_range_length_segments);
    ASSERT_GT(length, 0u);

    instance().QueueRequest(request(kParameterOutSegment0, 0));
    const Words response = observer_.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eTypeParameterResponse && a.size() >= kParmAtomWords &&
                   std::bit_cast<float>(blockWord(a, e_extra_valve3)) == 16384.0f;
        },
        15.0);
    ASSERT_FALSE(response.empty()) << driverLog();
    EXPECT_EQ(blockWord(response, e_range_start_segments), first);
    EXPECT_EQ(blockWord(response, e_range_length_segments), length);
    EXPECT_EQ(blockWord(response, e_numberOfDataRanges), 1u);
    // The data instance takes the firmware's echo as the acknowledgement.
    EXPECT_TRUE(eventually(
        [&] { return instance().Sequence() == 1 && !instance().ParameterBusy(); }, 10.0));

    // Later containers carry one data range with the atom's range words.
    const Words container = observer_.receiveWhere(
        [&](const Words& a) {
            return a[CAtom::ulType] == eDataContainer && a.size() >= kParmAtomWords &&
                   a[CAtom::m_ulDataFormat] == 1 && blockWord(a, e_range_start_segments) == first &&
                   blockWord(a, e_range_length_segments) == length;
        },
        15.0);
    EXPECT_FALSE(container.empty()) << server_.log();
    // The firmware's log shows the atom applied at the method's 1 GHz sampling.
    EXPECT_NE(server_.log().find("Incoming parameter atom--acq speed=1.000000"), std::string::npos)
        << server_.log();
}

TEST_F(ParameterAtomFirmwareTest, TuneProfileAndTablesReachTheFirmwareAndOtherClients) {
    readyAndOnline();
    std::shared_ptr<IQTofCommDrv> drv = instance().CommDrvInUse();
    ASSERT_TRUE(drv);
    auto* commDrv = dynamic_cast<CQTofCommDrv*>(drv.get());
    ASSERT_NE(commDrv, nullptr);

    // A profile of five steps from 500 m/z: the answers carry the measured points.
    TuneProfileRequest profile;
    profile.values[0] = 500.0; // start mass
    profile.values[1] = 5.0;   // steps
    profile.values[2] = 2.0;   // step size
    profile.count = 1;         // averages
    ASSERT_EQ(commDrv->SendTuneProfile(profile), S_OK);
    const Words answer = observer_.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eTUNEProfile &&
                   a.size() > static_cast<size_t>(kTuneProfilePointsWord) &&
                   std::bit_cast<float>(a[kTuneProfileCountWord]) >= 1.0f;
        },
        20.0);
    ASSERT_FALSE(answer.empty()) << server_.log();
    EXPECT_NEAR(std::bit_cast<float>(answer[kTuneProfilePointsWord]), 500.0f, 0.5f);

    // The lens-2 RF ramp and the isolation table, as the worker sends them
    // (commands 10 and 11 first), relayed to the other client word for word.
    put("Lens2RFMassTable", doubles({100.0, 1000.0, 2000.0}));
    put("Lens2RFVoltTable", doubles({50.0, 60.0, 70.0}));
    put("MassOffset", doubles({-12.7, 1.0, 2.0}));
    put("MassGain", doubles({10.0, 11.0, 12.0}));
    put("AMUOffset", doubles({3.0, 4.0, 5.0}));
    put("AMUGain", doubles({100.0, 200.0, 300.0}));
    instance().QueueRequest(request(kParameterOutLens2RF));
    instance().QueueRequest(request(kParameterOutIsolationWidths));
    const Words ramp = observer_.receiveType(eTypeElementRamp, 15.0);
    ASSERT_FALSE(ramp.empty()) << server_.log();
    const std::vector<uint32_t> rampHead = {22, 1, 3, 4};
    ASSERT_EQ(ramp[CAtom::ulLen], (132u + 4u + 24u) / 4u);
    EXPECT_EQ(Words(ramp.begin() + 25, ramp.begin() + 29), rampHead);
    EXPECT_EQ(ramp[33], 321u);
    const float pairs[] = {100, 50, 1000, 60, 2000, 70};
    for (size_t i = 0; i < std::size(pairs); ++i)
        EXPECT_EQ(std::bit_cast<float>(ramp[34 + i]), pairs[i]) << "word " << 34 + i;
    const Words isolation = observer_.receiveType(eIsolationTableType, 15.0);
    ASSERT_FALSE(isolation.empty()) << server_.log();
    ASSERT_EQ(isolation[CAtom::ulLen], 37u);
    const int32_t widths[] = {-12, 10, 3, 100, 1, 11, 4, 200, 2, 12, 5, 300};
    for (size_t i = 0; i < std::size(widths); ++i)
        EXPECT_EQ(static_cast<int32_t>(isolation[25 + i]), widths[i]) << "word " << 25 + i;
}

TEST_F(ParameterAtomFirmwareTest, ATuneProfileRequestFillsTheClientsArraysWithTheMeasuredPoints) {
    readyAndOnline();
    // Five steps of 2 m/z from 500 m/z, each the average of one spectrum.
    ASSERT_EQ(instance().SendTuneProfile(500.0, 5, 2.0, 1, 0, 100.0, 1700.0), S_OK);
    Variant masses;
    Variant intensities;
    ASSERT_EQ(driver_->GetNextTuneProfile(&masses, &intensities), S_OK) << server_.log();
    ASSERT_EQ(masses.vt(), VT_ARRAY | VT_R8);
    ASSERT_EQ(intensities.vt(), VT_ARRAY | VT_R8);
    const auto mz = masses.parray()->data<double>();
    ASSERT_GE(mz.size(), 1u);
    EXPECT_EQ(intensities.parray()->elementCount(), mz.size());
    EXPECT_NEAR(mz[0], 500.0, 0.5);
    EXPECT_FALSE(instance().TuneProfilePending());
    // The answers that follow carry the points measured so far.
    EXPECT_TRUE(eventually(
        [&] {
            Variant later;
            return driver_->GetNextTuneProfile(&later, nullptr) == S_OK && later.parray() &&
                   later.parray()->elementCount() == 5;
        },
        20.0))
        << server_.log();
}

TEST_F(ParameterAtomFirmwareTest, TheInletControlsComeBackInTheFirmwaresParameterResponse) {
    readyAndOnline();
    // Calibrant A and the LC stream to the source, as an operator switches them.
    ASSERT_EQ(instance().PutCalibrateSolution(1), S_OK);
    ASSERT_EQ(instance().PutLCStreamToMS(1), S_OK);
    constexpr int kWordCalibrant = 52;
    constexpr int kWordLCStream = 53;
    const Words response = observer_.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eTypeParameterResponse && a.size() >= kParmAtomWords &&
                   std::bit_cast<float>(blockWord(a, kWordCalibrant)) == 1.0f &&
                   std::bit_cast<float>(blockWord(a, kWordLCStream)) == 1.0f;
        },
        15.0);
    ASSERT_FALSE(response.empty()) << driverLog() << server_.log();
    // And both off again.
    ASSERT_EQ(instance().PutCalibrateSolution(0), S_OK);
    ASSERT_EQ(instance().PutLCStreamToMS(0), S_OK);
    const Words off = observer_.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eTypeParameterResponse && a.size() >= kParmAtomWords &&
                   std::bit_cast<float>(blockWord(a, kWordCalibrant)) == 0.0f &&
                   std::bit_cast<float>(blockWord(a, kWordLCStream)) == 0.0f;
        },
        15.0);
    EXPECT_FALSE(off.empty()) << driverLog() << server_.log();
}

TEST_F(ParameterAtomFirmwareTest,
       TheEnginesControlsReachTheOtherClientsAndAnEqualOneIsNotSentTwice) {
    readyAndOnline();
    std::shared_ptr<IQTofCommDrv> drv = instance().CommDrvInUse();
    ASSERT_TRUE(drv);
    auto* commDrv = dynamic_cast<CQTofCommDrv*>(drv.get());
    ASSERT_NE(commDrv, nullptr);
    ASSERT_EQ(commDrv->SetDDEState(0), S_OK); // pause
    ASSERT_EQ(commDrv->SetDDEState(0), S_OK); // the same again: not sent
    ASSERT_EQ(commDrv->SetDDEState(1), S_OK); // continue
    const auto isControl = [](const Words& a) {
        return a[CAtom::ulType] == eDDECtrl && a.size() > 25;
    };
    const Words pause = observer_.receiveWhere(isControl, 15.0);
    ASSERT_FALSE(pause.empty()) << server_.log();
    const Words next = observer_.receiveWhere(isControl, 15.0);
    ASSERT_FALSE(next.empty()) << server_.log();
    for (const Words* control : {&pause, &next}) {
        EXPECT_EQ((*control)[CAtom::ulLen], 26u);
        EXPECT_EQ(control->size(), 26u);
    }
    EXPECT_EQ(pause[25], static_cast<uint32_t>(DDE_PAUSE));
    EXPECT_EQ(next[25], static_cast<uint32_t>(DDE_CONTINUE));
}

TEST_F(ParameterAtomFirmwareTest, ATargetedSetupReachesTheOtherClientsAsTheDriverBuiltIt) {
    readyAndOnline();
    ASSERT_EQ(dataDependentMethod::putCommonValues(*method_), "");
    ASSERT_EQ(dataDependentMethod::putTargetTable(*method_), "");
    std::shared_ptr<IQTofCommDrv> drv = instance().CommDrvInUse();
    ASSERT_TRUE(drv);
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    const Words setup = observer_.receiveType(eDDESetup, 15.0);
    ASSERT_FALSE(setup.empty()) << server_.log();
    ASSERT_EQ(setup[CAtom::ulLen], 296u);
    ASSERT_EQ(setup.size(), 296u);
    const uint32_t* payload = atomPayload(setup.data());
    const auto header = readDDERecord<s_DDESetup_Header>(payload, 0);
    EXPECT_EQ(+header.AccessControl, kDDESetupAccessControl);
    EXPECT_EQ(+header.InclusionElements, 1);
    const DDESetupLayout at = locateDDESetup(header);
    EXPECT_EQ(+at.atomWords, 296u);
    EXPECT_EQ(readDDERecord<int32_t>(payload, at.experimentCode), DDE_TARGETEDMSMS);
    const auto inclusion = readDDERecord<s_PeakInclusion>(payload, at.inclusion);
    EXPECT_EQ(+inclusion.peakCenter, 322.05);
    EXPECT_EQ(+inclusion.iCharge, 2);
    EXPECT_EQ(+inclusion.collisionEnergy, 15.0);
}
