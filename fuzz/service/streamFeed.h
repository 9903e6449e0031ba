// Fuzz input handed to a server over a stream socket: written whole, then
// the stream ended, as a client that says everything and goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

inline void feed(int socket, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = send(socket, data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    shutdown(socket, SHUT_WR);
}
