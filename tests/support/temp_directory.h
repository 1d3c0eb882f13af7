// Scratch directories and the files in them, for every test that works on
// files: the unit tests, the end-to-end tests, the benchmarks and the fuzz
// target make and remove their directories here and nowhere else.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// A fresh empty directory of the caller's own under $TMPDIR (or /tmp), or
// under /dev/shm with inMemory where the machine has it, for a test that
// saves thousands of times and would otherwise wait on the disk. "" when
// no directory can be made.
std::string makeTempDir(bool inMemory = false);
// Removes the directory and all it holds, after giving back what a test
// may have taken away to make a save fail: its write permission, its
// immutable flag and its append-only flag.
void removeTempDir(const std::string& directory);

// The directory takes no new file while the files in it stay writable: the
// immutable flag for root, whom permission bits do not stop (on a file
// system that has the flag), the write permission taken away for everyone
// else. False when neither could be done.
bool refuseNewFiles(const std::string& directory);
// The directory takes new names but lets none go: the append-only flag
// (root only, on a file system that has it). False when it could not be
// set.
bool keepEveryName(const std::string& directory);
// Undoes refuseNewFiles and keepEveryName.
void acceptNewFiles(const std::string& directory);

// The whole contents of a file ("" when it cannot be read), and a file
// written with exactly these bytes (truncated first).
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);
// All that was written to a scratch stream (tmpfile), from its start.
std::string wholeStream(std::FILE* file);
// The names in a directory, sorted, so that a stray file shows.
std::vector<std::string> namesIn(const std::string& directory);

// The path of a file in the project's tree ("sample/PX.DAT"), and of one
// in tests/fixtures.
std::string projectPath(const std::string& name);
std::string fixturePath(const std::string& name);
