// Starting a program that runs on by itself: the report programs and the
// viewer they open. The program gets its argument vector as given (no
// shell), standard input from /dev/null, its own session, and an
// intermediate child that exits at once, so that the caller waits for
// nothing and leaves no zombie. Safe to call from any thread.
#pragma once

#include <string>
#include <vector>

// False when argv is empty, argv[0] is not an executable file (a name
// without a slash is looked up in PATH) or no process could be made.
bool startDetached(const std::vector<std::string>& argv);
// argv[0] as startDetached would run it, or "" when there is none.
std::string findExecutable(const std::string& program);
