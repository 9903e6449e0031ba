// File transfers with the controller's FTP service: a small built-in client
// (USER/PASS, TYPE I, PASV, STOR, RETR, SIZE, QUIT), every reply code
// checked. The account and password are the session settings'
// (controllerSession.h); the password never appears in a message.
#pragma once

#include <string>
#include <string_view>

void setFtpPort(int port);

// Sends the local file (a path of this PC) to the controller path; 1 when the
// service confirmed the whole transfer (226) and holds its size, else -1
// with a message.
int putFile(const std::string& address, const std::string& source, const std::string& destination);
// The same for bytes in memory: nothing is written on this PC.
int putBytes(const std::string& address, std::string_view bytes, const std::string& destination);
// Fetches a controller file into `local` (deleted first); 1 when the local
// file exists afterwards, else -1. A failed fetch leaves no local file.
int getFile(const std::string& address, const std::string& remote, const std::string& local);
// Reads a controller file back into memory; 1 or -1.
int readBackFile(const std::string& address, const std::string& remote, std::string* contents);
