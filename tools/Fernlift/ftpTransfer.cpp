// The FTP client of the update tool: one control connection a transfer,
// passive mode data connections to the control connection's peer only (the
// address in a PASV reply is not trusted), bounded waits on every reply.
#include "ftpTransfer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "controllerSession.h"

namespace {

int g_ftpPort = 21;
constexpr size_t kMaxReplyLine = 1024;
constexpr size_t kChunk = 64 * 1024;

class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { reset(); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

int timeoutMs() {
    return controllerSessionSettings().promptTimeoutSeconds * 1000;
}

bool waitFor(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs());
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

bool sendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        if (!waitFor(fd, POLLOUT))
            return false;
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

class FtpSession {
  public:
    FtpSession(std::string address) : address_(std::move(address)) {}
    bool open();
    // Sends a command and reads its reply; the reply's code, -1 when the
    // connection failed.
    int command(const std::string& line);
    int reply(); // the next reply's code
    bool openData(Socket* data);
    // The transfer's outcome is known by now: the reply to QUIT is not needed.
    void quit() {
        if (control_.get() >= 0)
            command("QUIT");
    }
    const std::string& lastReply() const { return last_; }
    const std::string& address() const { return address_; }

  private:
    bool readLine(std::string* line);
    std::string address_;
    Socket control_;
    std::string pending_;
    std::string last_;
};

bool FtpSession::readLine(std::string* line) {
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            if (!line->empty() && line->back() == '\r')
                line->pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        if (pending_.size() > kMaxReplyLine || !waitFor(control_.get(), POLLIN))
            return false;
        char buffer[512];
        const ssize_t n = ::recv(control_.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

int FtpSession::reply() {
    std::string line;
    if (!readLine(&line)) {
        last_ = "no answer from the FTP service of " + address_ + " (connection lost).";
        return -1;
    }
    auto codeOf = [](const std::string& l) {
        if (l.size() < 3 || l[0] < '1' || l[0] > '5' || l[1] < '0' || l[1] > '9' || l[2] < '0' ||
            l[2] > '9')
            return -1;
        return (l[0] - '0') * 100 + (l[1] - '0') * 10 + (l[2] - '0');
    };
    const int code = codeOf(line);
    if (code < 0)
        return -1;
    last_ = line;
    if (line.size() > 3 && line[3] == '-') {
        // A multi-line reply ends with the same code and a blank.
        const std::string end = line.substr(0, 3) + " ";
        for (int lines = 0; lines < 100; ++lines) {
            if (!readLine(&line))
                return -1;
            if (line.rfind(end, 0) == 0) {
                last_ = line;
                return code;
            }
        }
        return -1;
    }
    return code;
}

int FtpSession::command(const std::string& line) {
    if (line.find_first_of("\r\n") != std::string::npos)
        return -1;
    const std::string text = line + "\r\n";
    if (!sendAll(control_.get(), text.data(), text.size()))
        return -1;
    // Commands are never printed (the PASS line holds the password).
    return reply();
}

bool FtpSession::open() {
    in_addr peer{};
    if (inet_pton(AF_INET, address_.c_str(), &peer) != 1) {
        sessionPrintf("Error:  Can't resolve address %s\n", address_.c_str());
        return false;
    }
    control_.reset(connectToController(address_, g_ftpPort));
    if (control_.get() < 0) {
        sessionPrintf("Error: can't connect to the FTP service of %s\n", address_.c_str());
        return false;
    }
    if (reply() != 220)
        return false;
    const int user = command("USER kb4");
    if (user == 331) {
        if (command("PASS " + controllerSessionSettings().password) != 230)
            return false;
    } else if (user != 230) {
        return false;
    }
    return command("TYPE I") == 200;
}

bool FtpSession::openData(Socket* data) {
    if (command("PASV") != 227)
        return false;
    const size_t open = last_.find('(');
    unsigned h[4], p[2];
    if (open == std::string::npos ||
        std::sscanf(last_.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0], &h[1], &h[2], &h[3], &p[0],
                    &p[1]) != 6 ||
        p[0] > 255 || p[1] > 255)
        return false;
    const int port = static_cast<int>(p[0] * 256 + p[1]);
    if (port == 0)
        return false;
    // The data connection goes to the control connection's peer.
    data->reset(connectToController(address_, port));
    return data->get() >= 0;
}

void reportFailure(const FtpSession& ftp, const char* what, const std::string& path) {
    if (ftp.lastReply().empty())
        sessionPrintf("Error: %s %s failed: no answer from the FTP service of %s.\n", what,
                      path.c_str(), ftp.address().c_str());
    else
        sessionPrintf("Error: %s %s failed: %s\n", what, path.c_str(), ftp.lastReply().c_str());
}

// RETR into a sink; 1 when the service confirmed the whole file.
template <class Sink>
int retrieve(const std::string& address, const std::string& remote, bool report, Sink sink) {
    FtpSession ftp(address);
    auto fail = [report](const FtpSession& f, const char* what, const std::string& path) {
        if (report)
            reportFailure(f, what, path);
    };
    if (!ftp.open()) {
        fail(ftp, "fetching", remote);
        return -1;
    }
    Socket data;
    if (!ftp.openData(&data)) {
        fail(ftp, "fetching", remote);
        return -1;
    }
    const int start = ftp.command("RETR " + remote);
    if (start != 150 && start != 125) {
        fail(ftp, "fetching", remote);
        return -1;
    }
    char buffer[kChunk];
    for (;;) {
        if (!waitFor(data.get(), POLLIN)) {
            fail(ftp, "fetching", remote);
            return -1;
        }
        const ssize_t n = ::recv(data.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(ftp, "fetching", remote);
            return -1;
        }
        if (n == 0)
            break;
        if (!sink(buffer, static_cast<size_t>(n)))
            return -1;
    }
    data.reset();
    if (ftp.reply() != 226) {
        fail(ftp, "fetching", remote);
        return -1;
    }
    ftp.quit();
    return 1;
}

} // namespace

void setFtpPort(int port) {
    g_ftpPort = port;
}

int putBytes(const std::string& address, std::string_view bytes, const std::string& destination) {
    FtpSession ftp(address);
    Socket data;
    if (!ftp.open() || !ftp.openData(&data)) {
        reportFailure(ftp, "sending", destination);
        return -1;
    }
    const int start = ftp.command("STOR " + destination);
    if (start != 150 && start != 125) {
        reportFailure(ftp, "sending", destination);
        return -1;
    }
    for (size_t sent = 0; sent < bytes.size(); sent += kChunk) {
        const size_t n = std::min(kChunk, bytes.size() - sent);
        if (!sendAll(data.get(), bytes.data() + sent, n)) {
            // The service's last reply is only the transfer's opening.
            sessionPrintf("Error: sending %s failed: the data connection was lost "
                          "(connection lost).\n",
                          destination.c_str());
            return -1;
        }
    }
    data.reset(); // the end of the file for the service
    if (ftp.reply() != 226) {
        reportFailure(ftp, "sending", destination);
        return -1;
    }
    // The size the service holds must be the size sent (a reply without
    // one answers no size: nothing is read past its text).
    if (ftp.command("SIZE " + destination) != 213 || ftp.lastReply().size() <= 4 ||
        std::strtoll(ftp.lastReply().c_str() + 4, nullptr, 10) !=
            static_cast<long long>(bytes.size())) {
        reportFailure(ftp, "sending", destination);
        return -1;
    }
    ftp.quit();
    return 1;
}

int putFile(const std::string& address, const std::string& source, const std::string& destination) {
    const int file = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        sessionPrintf("Error: can't find %s\n", source.c_str());
        return -1;
    }
    Socket local(file);
    struct stat info {};
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        sessionPrintf("Error: can't find %s\n", source.c_str());
        return -1;
    }
    std::string bytes;
    char buffer[kChunk];
    for (;;) {
        const ssize_t n = ::read(file, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            sessionPrintf("Error: can't read %s\n", source.c_str());
            return -1;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return putBytes(address, bytes, destination);
}

int readBackFile(const std::string& address, const std::string& remote, std::string* contents) {
    contents->clear();
    return retrieve(address, remote, true, [&](const char* bytes, size_t n) {
        contents->append(bytes, n);
        return true;
    });
}

int getFile(const std::string& address, const std::string& remote, const std::string& local) {
    ::unlink(local.c_str());
    sessionPrintf("\rRetrieving %s:%s\n\r", address.c_str(), local.c_str());
    const std::string partial = local + ".part";
    const int fd =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    Socket file(fd);
    const int result = retrieve(address, remote, false, [&](const char* bytes, size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd, bytes, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            bytes += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    });
    file.reset();
    if (result != 1 || ::rename(partial.c_str(), local.c_str()) != 0) {
        ::unlink(partial.c_str());
        return -1;
    }
    return 1;
}
