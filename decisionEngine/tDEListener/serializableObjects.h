// The objects the object server exchanges: a welcome, requests and
// confirmations, and fixed demonstration data (a date, a test object and a
// two-dimensional array). Writing puts the class's own id; reading stores
// whatever id arrives. Each connection owns its own objects.
#pragma once

#include <cstdint>
#include <memory>

#include "serializeableStream.h"

enum EObjectID : int32_t {
    kWelcomeID = 10,
    kTimeDateID = 1001,
    kTestObjectID = 1002,
    kDArray2DID = 2001,
    kRequestID = 3000,
    kConfirmationID = 4000,
};

inline constexpr int kMessageChars = 21;
inline constexpr int kArgumentChars = 80;
inline constexpr int kTitleChars = 80;
inline constexpr int kTestTextChars = 20;
// Arrays larger than this are refused when read (none of the server's own is).
inline constexpr int32_t kMaxArrayDimension = 1 << 20;
// The points an array read makes room for before its values come (then
// twice as many each time they fill it).
inline constexpr int32_t kFirstArrayRoom = 1024;

// Copies at most width - 1 characters of `text` and a terminating zero.
void copyField(char* field, int width, const char* text);

class SerializableObject {
  public:
    virtual ~SerializableObject() = default;
    virtual void read(SerializeableInputStream& in) = 0;
    virtual void write(SerializeableOutputStream& out) = 0;
    int Error_ = 0;
    char message_[kMessageChars] = "none";
};

class CWelcome : public SerializableObject {
  public:
    void read(SerializeableInputStream& in) override;
    void write(SerializeableOutputStream& out) override;
    int ObjectID_ = kWelcomeID;
};

struct CReqArgs {
    char arg1[kArgumentChars] = "";
    char arg2[kArgumentChars] = "";
    char arg3[kArgumentChars] = "";
    char arg4[kArgumentChars] = "";
};

class requestObject : public SerializableObject {
  public:
    void read(SerializeableInputStream& in) override;
    void write(SerializeableOutputStream& out) override;
    int ObjectID_ = kRequestID;
    int requestID_ = 0;
    CReqArgs arguments_;
};

class confirmationObject : public SerializableObject {
  public:
    void read(SerializeableInputStream& in) override;
    void write(SerializeableOutputStream& out) override;
    // Keeps the first 20 characters of a longer message.
    void set(int code, const char* message);
    int ObjectID_ = kConfirmationID;
    int code_ = 0;
    char message_[kMessageChars] = "none";
};

class TimeDate : public SerializableObject {
  public:
    void read(SerializeableInputStream& in) override;
    void write(SerializeableOutputStream& out) override;
    int ObjectID_ = kTimeDateID;
    char month_[4] = "";
    char day_[5] = "";
    int date_ = 0;
    int year_ = 0;
    int hour_ = 0;
    int minutes_ = 0;
    int seconds_ = 0;
};

class TestObject : public SerializableObject {
  public:
    void read(SerializeableInputStream& in) override;
    void write(SerializeableOutputStream& out) override;
    int ObjectID_ = kTestObjectID;
    int myInt_ = 0;
    double myDouble_ = 0.0;
    char myText_[kTestTextChars] = "";
};

class DArray2D : public SerializableObject {
  public:
    void read(SerializeableInputStream& in) override;
    void write(SerializeableOutputStream& out) override;
    // Replaces the arrays with `dimension` points (none below 1).
    void resize(int32_t dimension);
    int ObjectID_ = kDArray2DID;
    char title_[kTitleChars] = "";
    int32_t dimension_ = 0;
    std::unique_ptr<double[]> pDVectorX_;
    std::unique_ptr<double[]> pDVectorY_;
};
