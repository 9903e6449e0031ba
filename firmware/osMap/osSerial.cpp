// Serial line settings of the controller's lines (APPI lamp supply, slicer
// controller), through termios, and the collection of the text their
// receiving tasks queued.
#include <cerrno>
#include <cstring>
#include <termios.h>
#include <unistd.h>

#include "osMap.h"

int setSerialLine9600(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return -1;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, B9600) != 0 || cfsetospeed(&tio, B9600) != 0)
        return -1;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        return -1;
    tcflush(fd, TCIOFLUSH);
    return 0;
}

bool writeSerialText(int fd, const char* text) {
    if (fd < 0)
        return false;
    const size_t length = std::strlen(text);
    size_t sent = 0;
    while (sent < length) {
        const ssize_t n = write(fd, text + sent, length - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

int msgQCollect(MSG_Q_ID queue, char* buffer, int bytes) {
    int held = 0;
    while (held < bytes) {
        const int n = msgQReceive(queue, buffer + held, bytes - held, NO_WAIT);
        if (n <= 0)
            break;
        held += n;
    }
    return held;
}
