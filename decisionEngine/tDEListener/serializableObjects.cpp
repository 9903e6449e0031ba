// Field order of each object on the wire.
#include "serializableObjects.h"

#include <algorithm>
#include <cstring>

#include "deSockets.h"

void copyField(char* field, int width, const char* text) {
    const size_t keep = std::min(std::strlen(text), static_cast<size_t>(width - 1));
    std::memcpy(field, text, keep);
    field[keep] = '\0';
}

void CWelcome::read(SerializeableInputStream& in) {
    ObjectID_ = in.readInt();
}

void CWelcome::write(SerializeableOutputStream& out) {
    out.writeInt(kWelcomeID);
}

void requestObject::read(SerializeableInputStream& in) {
    ObjectID_ = in.readInt();
    requestID_ = in.readInt();
    in.readString(arguments_.arg1, kArgumentChars);
    in.readString(arguments_.arg2, kArgumentChars);
    in.readString(arguments_.arg3, kArgumentChars);
    in.readString(arguments_.arg4, kArgumentChars);
}

void requestObject::write(SerializeableOutputStream& out) {
    out.writeInt(kRequestID);
    out.writeInt(requestID_);
    out.writeString(arguments_.arg1);
    out.writeString(arguments_.arg2);
    out.writeString(arguments_.arg3);
    out.writeString(arguments_.arg4);
}

void confirmationObject::read(SerializeableInputStream& in) {
    ObjectID_ = in.readInt();
    code_ = in.readInt();
    in.readString(message_, kMessageChars);
}

void confirmationObject::write(SerializeableOutputStream& out) {
    out.writeInt(kConfirmationID);
    out.writeInt(code_);
    out.writeString(message_);
}

void confirmationObject::set(int code, const char* message) {
    code_ = code;
    copyField(message_, kMessageChars, message);
}

void TimeDate::read(SerializeableInputStream& in) {
    ObjectID_ = in.readInt();
    in.readString(month_, sizeof month_);
    in.readString(day_, sizeof day_);
    year_ = in.readInt();
    date_ = in.readInt();
    hour_ = in.readInt();
    minutes_ = in.readInt();
    seconds_ = in.readInt();
}

void TimeDate::write(SerializeableOutputStream& out) {
    out.writeInt(kTimeDateID);
    out.writeString(month_);
    out.writeString(day_);
    out.writeInt(year_);
    out.writeInt(date_);
    out.writeInt(hour_);
    out.writeInt(minutes_);
    out.writeInt(seconds_);
}

void TestObject::read(SerializeableInputStream& in) {
    ObjectID_ = in.readInt();
    in.readString(myText_, kTestTextChars);
    myInt_ = in.readInt();
    myDouble_ = in.readDouble();
}

void TestObject::write(SerializeableOutputStream& out) {
    out.writeInt(kTestObjectID);
    out.writeString(myText_);
    out.writeInt(myInt_);
    out.writeDouble(myDouble_);
}

void DArray2D::resize(int32_t dimension) {
    dimension_ = dimension > 0 ? dimension : 0;
    pDVectorX_ = dimension_ > 0 ? std::make_unique<double[]>(dimension_) : nullptr;
    pDVectorY_ = dimension_ > 0 ? std::make_unique<double[]>(dimension_) : nullptr;
}

void DArray2D::read(SerializeableInputStream& in) {
    ObjectID_ = in.readInt();
    in.readString(title_, kTitleChars);
    const int32_t dimension = in.readInt();
    if (dimension > kMaxArrayDimension)
        throw SocketError{-1};
    if (dimension < 1) {
        resize(0);
        dimension_ = dimension;
        return;
    }
    // Memory follows the values that came, not the dimension announced: a
    // peer that names a million points and sends three commits room for a
    // few only. Until the last point has come the arrays hold dimension_
    // points, those beyond the ones read zero.
    resize(std::min(dimension, kFirstArrayRoom));
    for (int32_t i = 0; i < dimension; ++i) {
        if (i == dimension_) {
            const int32_t room = std::min(dimension, 2 * dimension_);
            auto x = std::make_unique<double[]>(static_cast<size_t>(room));
            auto y = std::make_unique<double[]>(static_cast<size_t>(room));
            std::copy_n(pDVectorX_.get(), i, x.get());
            std::copy_n(pDVectorY_.get(), i, y.get());
            pDVectorX_ = std::move(x);
            pDVectorY_ = std::move(y);
            dimension_ = room;
        }
        pDVectorX_[i] = in.readDouble();
        pDVectorY_[i] = in.readDouble();
    }
}

void DArray2D::write(SerializeableOutputStream& out) {
    out.writeInt(kDArray2DID);
    out.writeString(title_);
    out.writeInt(dimension_);
    for (int32_t i = 0; i < dimension_; ++i) {
        out.writeDouble(pDVectorX_[i]);
        out.writeDouble(pDVectorY_[i]);
    }
}
