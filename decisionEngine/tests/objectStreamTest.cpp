// The object server's streams and one connection served over a socket
// pair: byte forms, the send buffer's 1024-byte sends, and strings longer
// than their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "deSockets.h"
#include "objectBytes.h"
#include "objectServer.h"
#include "runtime/deSettings.h"
#include "serializableObjects.h"
#include "serializeableStream.h"

namespace objectStreamTest {

struct Pair {
    explicit Pair(int type) { ok = socketpair(AF_UNIX, type, 0, fd) == 0; }
    ~Pair() {
        if (fd[1] >= 0)
            close(fd[1]);
    }
    bool ok;
    int fd[2] = {-1, -1};
};

std::string readAll(int fd) {
    std::string out;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        out.append(chunk, static_cast<size_t>(n));
    return out;
}

TEST(ObjectStream, IntsAndDoublesHaveTheirByteForms) {
    Pair pair(SOCK_STREAM);
    ASSERT_TRUE(pair.ok);
    {
        Socket socket(pair.fd[0], 0, "127.0.0.1");
        SerializeableOutputStream out(socket);
        out.writeInt(1001);
        out.writeDouble(1.0);
        out.writeString("Dec");
        out.writeEOO();
    }
    const std::string bytes = readAll(pair.fd[1]);
    EXPECT_EQ(bytes, std::string("\x00\x00\x03\xE9", 4) +
                         std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8) +
                         std::string("\x00\x03"
                                     "Dec",
                                     5));
}

TEST(ObjectStream, LongStringKeepsItsFieldAndTheStreamStaysInStep) {
    Pair pair(SOCK_STREAM);
    ASSERT_TRUE(pair.ok);
    const std::string sent = wireString(std::string(300, 'a') + "tail") + wireInt(1001) +
                             wireString("exactly nineteen ch") +
                             wireString("twenty characters..!") + wireDouble(-2.5);
    ASSERT_EQ(write(pair.fd[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    Socket socket(pair.fd[0], 0, "127.0.0.1");
    SerializeableInputStream in(socket);
    char argument[kArgumentChars];
    in.readString(argument, sizeof argument);
    EXPECT_EQ(std::string(argument), std::string(79, 'a'));
    EXPECT_EQ(in.readInt(), 1001);
    char text[kTestTextChars];
    in.readString(text, sizeof text);
    EXPECT_STREQ(text, "exactly nineteen ch");
    in.readString(text, sizeof text);
    EXPECT_STREQ(text, "twenty characters..");
    EXPECT_EQ(in.readDouble(), -2.5);
    close(pair.fd[1]);
    pair.fd[1] = -1;
    EXPECT_THROW(in.readByte(), SocketError);
}

TEST(ObjectStream, ConfirmationMessageKeepsTwentyCharacters) {
    confirmationObject c;
    c.set(3, "a message of more than twenty characters");
    EXPECT_STREQ(c.message_, "a message of more th");
    EXPECT_EQ(c.code_, 3);
}

TEST(ObjectStream, ArrayOfAnUnreasonableDimensionIsRefused) {
    Pair pair(SOCK_STREAM);
    ASSERT_TRUE(pair.ok);
    const std::string sent = wireInt(2001) + wireString("t") + wireInt(kMaxArrayDimension + 1);
    ASSERT_EQ(write(pair.fd[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    Socket socket(pair.fd[0], 0, "127.0.0.1");
    SerializeableInputStream in(socket);
    DArray2D array;
    EXPECT_THROW(in.readObject(array), SocketError);
}

// An array takes memory as its values come: one that names a million points
// and ends after 1,500 holds room for 2,048, its values read in order;
// one of 3,000 points is read whole.
TEST(ObjectStream, AnArrayGrowsWithTheValuesThatCameNotWithItsDimension) {
    struct Case {
        int32_t dimension;
        int32_t sent;
        int32_t room; // after the read
    } cases[] = {{kMaxArrayDimension, 1500, 2048}, {3000, 3000, 3000}, {5, 5, 5}};
    for (const Case& c : cases) {
        Pair pair(SOCK_STREAM);
        ASSERT_TRUE(pair.ok);
        std::string sent = wireInt(2001) + wireString("t") + wireInt(c.dimension);
        for (int32_t i = 0; i < c.sent; ++i)
            sent += wireDouble(i) + wireDouble(-i);
        std::thread writer([&] {
            EXPECT_EQ(write(pair.fd[1], sent.data(), sent.size()),
                      static_cast<ssize_t>(sent.size()));
            close(pair.fd[1]);
            pair.fd[1] = -1;
        });
        Socket socket(pair.fd[0], 0, "127.0.0.1");
        SerializeableInputStream in(socket);
        DArray2D array;
        if (c.sent < c.dimension)
            EXPECT_THROW(in.readObject(array), SocketError);
        else
            in.readObject(array);
        writer.join();
        EXPECT_EQ(array.dimension_, c.room) << c.dimension;
        for (int32_t i = 0; i < c.sent; ++i) {
            ASSERT_EQ(array.pDVectorX_[i], i) << c.dimension;
            ASSERT_EQ(array.pDVectorY_[i], -i) << c.dimension;
        }
    }
}

// A client on a packet socket pair: every byte it sends is a packet of its
// own (the server reads one byte at a time), and every send of the server
// arrives as one packet, so the sizes of its sends can be seen.
class PacketClient {
  public:
    explicit PacketClient(int fd) : fd_(fd) {}
    void send(const std::string& bytes) {
        for (char c : bytes)
            ASSERT_EQ(write(fd_, &c, 1), 1);
    }
    std::string packet() {
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

  private:
    int fd_;
};

TEST(ObjectConnection, ArrayAnswerIsSentIn1024ByteBuffersAndTheRest) {
    Pair pair(SOCK_SEQPACKET);
    ASSERT_TRUE(pair.ok);
    const uint32_t sha[5] = {1, 2, 3, 4, 5};
    std::thread server([&] {
        Socket socket(pair.fd[0], 0, "127.0.0.1");
        serveObjectConnection(socket, sha);
    });
    PacketClient client(pair.fd[1]);
    client.send(welcomeObject());
    EXPECT_EQ(client.packet(), welcomeObject());
    client.send(requestFor(2001));
    std::string answer;
    std::vector<size_t> sizes;
    while (answer.size() < 3234) {
        const std::string p = client.packet();
        if (p.empty())
            break;
        sizes.push_back(p.size());
        answer += p;
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{1024, 1024, 1024, 162}));
    EXPECT_EQ(answer, fixedArray());
    client.send(confirmationWith(10));
    EXPECT_EQ(client.packet(), "") << "code 10 ends the connection";
    server.join();
}

} // namespace objectStreamTest
