// Checks on the texts that come from outside (the command line, update
// lists, the controller) before they reach a socket, a shell command on the
// controller or the local file system.
#pragma once

#include <string>

// Four numbers 0-255 separated by points and nothing else.
bool checkIpv4Address(const std::string& address);
// An absolute controller path that can stand in a shell command unquoted:
// letters, digits and "._-+/" only, no empty, "." or ".." component.
bool safeControllerPath(const std::string& path);
// A path relative to the list folder: the same characters, not absolute, no
// "." or ".." component.
bool safeRelativePath(const std::string& path);
// Opens a regular file for reading without following a symbolic link at any
// component below `folder`; -1 when it is missing, not regular or reached
// through a link.
int openPackageFile(const std::string& folder, const std::string& relative);
