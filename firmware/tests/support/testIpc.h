// System V keys and folders for tests, so that tests run in parallel without
// sharing kernel objects and never touch the instrument's own folders.
#pragma once

#include <string>

// The key range of this process (256 keys, the last one its marker), claimed
// on first use so that no other test process holds it (testKeys.h).
unsigned testKeyBase();

// What each test process holds for itself while its tests run: its key range
// as the key base, and a fresh temporary folder as the base folder (so that
// nothing is written to the instrument's folder or shared with another test).
// endTestProcess removes every object of the range and the folder.
void beginTestProcess();
void endTestProcess();

// A fresh temporary folder, removed with its contents by removeTree.
std::string makeTempFolder(const char* prefix);
void removeTree(const std::string& path);

#include <functional>

// Runs `body` with standard output redirected to a file and returns what it wrote.
std::string captureStdout(const std::function<void()>& body);
