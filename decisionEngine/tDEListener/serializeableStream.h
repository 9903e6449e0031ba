// The object server's byte streams over one connected Socket. Wire forms:
// an int is 4 bytes, most significant first; a string its length as 2 bytes,
// most significant first, then its characters without terminator; a double
// the 8 bytes of its IEEE-754 value, least significant first; an object its
// id as an int, then its fields. Nothing marks the end of an object on the
// wire: the writer sends its buffered bytes when an object is complete.
#pragma once

#include <cstddef>
#include <cstdint>

class Socket;
class SerializableObject;

class SerializeableOutputStream {
  public:
    explicit SerializeableOutputStream(Socket& socket) : socket_(socket) {}
    void writeInt(int32_t value);
    void writeString(const char* text);
    void writeDouble(double value);
    // The object's fields, then writeEOO; the peer must take it whole within
    // the socket's time-out.
    void writeObject(SerializableObject& object);
    // Sends what the socket has buffered.
    void writeEOO();

  private:
    Socket& socket_;
};

class SerializeableInputStream {
  public:
    explicit SerializeableInputStream(Socket& socket) : socket_(socket) {}
    // Raises SocketError when the peer closed or the receive failed.
    unsigned char readByte();
    int32_t readInt();
    // Keeps at most width - 1 characters and a terminating zero in `field`;
    // the characters beyond are read and dropped, so the stream stays in step.
    void readString(char* field, size_t width);
    double readDouble();
    // The object's fields, which must come whole within the socket's
    // time-out of the start of the read.
    void readObject(SerializableObject& object);

  private:
    Socket& socket_;
};
