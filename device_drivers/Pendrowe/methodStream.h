// The byte layout of the method, tune and calibration streams ("MSMETHOD",
// "MSTUNE", "MSCALIBRATION"): the 56-byte header, the 16-byte segment head
// and the typed value items, all little-endian, nothing padded. Items are a
// 2-byte VARTYPE and its value: I2, I4, R8, BOOL as themselves, a string as a
// 16-bit count n = length + 1 and n UTF-16 code units ending in 0, an array
// of I2, I4, R8, BSTR or BOOL as a 32-bit dimension count, the element
// count of each dimension (dimension 1 first) and the elements with
// dimension 1 varying fastest. The reader is bounded by the bytes left in
// the stream: it allocates nothing a damaged stream could not hold.
#pragma once

#include <cstdint>

#include "comVariant.h"
#include "structuredStorage.h"

inline constexpr const char* kMethodStreamName = "MSMETHOD";
inline constexpr const char* kTuneStreamName = "MSTUNE";
inline constexpr const char* kCalibrationStreamName = "MSCALIBRATION";
inline constexpr const char* kMethodUserType = "QvlMSMethod0.0";

// Fourteen 32-bit words at the head of every stream.
struct MethodHeaderBlock {
    int32_t m_lVersion = 1;
    int32_t m_InterfaceType = 0;
    int32_t m_lNumberOfTimeSegments = 0;
    int32_t m_lNumberOfParameters = 0; // items per scan segment of a time segment
    int32_t m_lMaxScanSegments = 0;
    int32_t m_lNumberOfSignals = 0;
    int32_t m_lNumberOfDDESegments = 0;
    int32_t m_lNumberOfDDESetpoints = 0; // items per data-dependent segment
    int32_t m_lStamp[6] = {2004, 11, 30, 14, 20, 0};
};
static_assert(sizeof(MethodHeaderBlock) == 56);

// Ahead of every segment's items.
struct SegmentHeaderBlock {
    int32_t rows = 0;
    int32_t scanSegments = 0; // items per parameter of a time segment
    double startTime = 0.0;   // minutes
};
static_assert(sizeof(SegmentHeaderBlock) == 16);

// A string item holds at most this many code units (its count is a signed
// 16-bit number that includes the terminating zero).
inline constexpr size_t kMaxItemStringUnits = 32766;
// An array item has at most this many dimensions.
inline constexpr uint32_t kMaxItemDimensions = 8;

// One stream's transfers. Every read and write ends the operation at the
// first stream error (that error) or short transfer: a short write answers
// STG_E_CANTSAVE, a short read the caller's choice (STG_E_CANTSAVE inside
// items and heads, E_FAIL for the header).
class MethodStream {
  public:
    explicit MethodStream(IStream& stream) : stream_(stream) {}

    HRESULT write(const void* bytes, uint32_t size);
    HRESULT read(void* bytes, uint32_t size, HRESULT shortRead = STG_E_CANTSAVE);
    // Bytes between the position and the end (0 when the stream cannot say).
    uint64_t remaining();

    HRESULT writeHeader(const MethodHeaderBlock& header);
    HRESULT readHeader(MethodHeaderBlock* header);
    HRESULT writeSegmentHead(const SegmentHeaderBlock& head);
    HRESULT readSegmentHead(SegmentHeaderBlock* head);
    // E_INVALIDARG for a value the layout has no form for (another type, a
    // string of more than 32766 code units), E_UNEXPECTED for an array
    // without dimensions, DISP_E_BADINDEX for one without elements.
    HRESULT writeItem(const Variant& value);
    // E_UNEXPECTED for a type code of no item, a dimension count outside 1
    // to 8, element counts the rest of the stream cannot hold or a string
    // count below 1, STG_E_DOCFILECORRUPT for a real (or a segment's start
    // time) that is a NaN or an infinity; the value is left VT_EMPTY on
    // every failure.
    HRESULT readItem(Variant* value);

  private:
    HRESULT writeString(const Bstr& text);
    HRESULT readString(Bstr* text);
    template <class T>
    HRESULT writeScalar(T value);
    template <class T>
    HRESULT readScalar(T* value);

    IStream& stream_;
};
