// System V keys and folders for tests, so that tests run in parallel without
// sharing kernel objects and never touch the instrument's own folders.
#pragma once

#include <string>

// A key base of this process's own (256 keys), away from the instrument's range.
unsigned testKeyBase();

// A fresh temporary folder, removed with its contents by removeTree.
std::string makeTempFolder(const char* prefix);
void removeTree(const std::string& path);

#include <functional>

// Runs `body` with standard output redirected to a file and returns what it wrote.
std::string captureStdout(const std::function<void()>& body);
