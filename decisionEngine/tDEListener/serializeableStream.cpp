// Byte forms of ints, strings, doubles and objects on the object server's wire.
#include "serializeableStream.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "deSockets.h"
#include "serializableObjects.h"

void SerializeableOutputStream::writeInt(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        socket_.send(static_cast<unsigned char>(bits >> shift));
}

void SerializeableOutputStream::writeString(const char* text) {
    const size_t length = std::strlen(text);
    const auto count = static_cast<uint16_t>(length > UINT16_MAX ? UINT16_MAX : length);
    socket_.send(static_cast<unsigned char>(count >> 8));
    socket_.send(static_cast<unsigned char>(count));
    for (size_t i = 0; i < count; ++i)
        socket_.send(static_cast<unsigned char>(text[i]));
}

void SerializeableOutputStream::writeDouble(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8)
        socket_.send(static_cast<unsigned char>(bits >> shift));
}

namespace {

// One object's passage on the socket, from its first byte to its last: the
// whole object runs on one deadline, so that a peer trickling its bytes
// cannot keep a connection for longer than one time-out per object.
class ObjectPassage {
  public:
    explicit ObjectPassage(Socket& socket) : socket_(socket) { socket_.beginObject(); }
    ~ObjectPassage() { socket_.endObject(); }
    ObjectPassage(const ObjectPassage&) = delete;
    ObjectPassage& operator=(const ObjectPassage&) = delete;

  private:
    Socket& socket_;
};

} // namespace

void SerializeableOutputStream::writeObject(SerializableObject& object) {
    const ObjectPassage passage(socket_);
    object.write(*this);
    writeEOO();
}

void SerializeableOutputStream::writeEOO() {
    socket_.flush();
}

unsigned char SerializeableInputStream::readByte() {
    unsigned char byte = 0;
    if (!socket_.recv(&byte)) {
        std::printf("warning: SerializeableInputStream::readByte() received %d bytes\n", 0);
        std::fflush(stdout);
        throw SocketError{0};
    }
    return byte;
}

int32_t SerializeableInputStream::readInt() {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits = (bits << 8) | readByte();
    return static_cast<int32_t>(bits);
}

void SerializeableInputStream::readString(char* field, size_t width) {
    const unsigned high = readByte();
    const size_t length = (high << 8) | readByte();
    size_t kept = 0;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<char>(readByte());
        if (kept + 1 < width)
            field[kept++] = c;
    }
    field[kept] = '\0';
}

double SerializeableInputStream::readDouble() {
    uint64_t bits = 0;
    for (int shift = 0; shift < 64; shift += 8)
        bits |= static_cast<uint64_t>(readByte()) << shift;
    return std::bit_cast<double>(bits);
}

void SerializeableInputStream::readObject(SerializableObject& object) {
    const ObjectPassage passage(socket_);
    object.read(*this);
}
