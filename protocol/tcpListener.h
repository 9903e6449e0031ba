// Listening TCP sockets of every server of this system (atom server, service
// console, and each server added later). A server binds first and only then
// tells the port it holds, so that a port of 0 (chosen by the kernel) reaches
// its clients with no window in which another process could take it. Every
// listener has address reuse on: a restart on the same port is not refused
// while connections of the previous run linger.
#pragma once

#include <string>

struct TcpListenerSetup {
    std::string address; // dotted IPv4; empty: every local address
    int port = 0;        // 0: a port the kernel chooses
    int backlog = 20;    // connections the kernel queues before accept
    int bufferBytes = 0; // receive and send buffers, inherited by accepted sockets; 0: the system's
};

// The listening descriptor (close-on-exec), or -1 with errno kept and
// *failedStep set to the step that failed: "SOCKET CREATION", "SOCKET BIND" or
// "SOCKET LISTEN" (the texts the servers print with the system's error).
int openTcpListener(const TcpListenerSetup& setup, const char** failedStep);

// The local port a socket is bound to; 0 when it is bound to none.
int tcpListenerPort(int socket);

// Tells the port a server holds: the line "<name> port <port>" on standard
// output, and the file `path` as writeTcpPortFile writes it. False when the
// file could not be written (the line is printed anyway).
bool publishTcpPort(const char* name, int port, const std::string& path);

// The file `path` holding the port and a newline, replaced whole (written
// beside it, then renamed) so that a reader never sees part of it; false when
// it could not be written. For a server that prints its port in a line of
// its own wording.
bool writeTcpPortFile(int port, const std::string& path);

// The port in a file written by publishTcpPort, waiting up to `seconds` for it
// to appear; 0 when none came.
int readPublishedTcpPort(const std::string& path, double seconds);
