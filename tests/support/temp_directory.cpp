/*
 * Makes scratch directories, restricts what may change in them and removes them again, and reads
 * and writes the files in them. Root and ordinary users take different ways: root passes
 * permission bits, so it is held back by inode flags, anyone else by the directory's mode. A test
 * makes a directory, may restrict it, and removes it by removeTempDir, which lifts the
 * restrictions before it deletes.
 */
#include "tests/support/temp_directory.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string baseDirectory(bool inMemory) {
    struct stat shm {};
    if (inMemory && stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != 0 ? base : "/tmp";
}

// Sets or clears one of the flags of the directory's inode
// (FS_IMMUTABLE_FL, FS_APPEND_FL), as chattr does.
bool setInodeFlag(const std::string& directory, int flag, bool on) {
    // The flags are reached by ioctl, which needs an open handle; reading is enough even to set
    // them, and O_DIRECTORY makes any other file fail here.
    int handle = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (handle < 0) return false;
    int flags = 0;
    bool done = ioctl(handle, FS_IOC_GETFLAGS, &flags) == 0;
    // A flag already as wanted counts as done without a set call, which would need privilege.
    if (done && ((flags & flag) != 0) != on) {
        flags = on ? (flags | flag) : (flags & ~flag);
        done = ioctl(handle, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(handle);
    return done;
}

}  // namespace

std::string makeTempDir(bool inMemory) {
    // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
    std::string pattern = baseDirectory(inMemory) + "/pxtest.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

void removeTempDir(const std::string& directory) {
    if (directory.empty()) return;
    // Must come first: an immutable or append-only directory refuses deletions even to root.
    acceptNewFiles(directory);
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

bool refuseNewFiles(const std::string& directory) {
    if (geteuid() == 0) return setInodeFlag(directory, FS_IMMUTABLE_FL, true);
    return chmod(directory.c_str(), 0555) == 0;
}

bool keepEveryName(const std::string& directory) {
    return geteuid() == 0 && setInodeFlag(directory, FS_APPEND_FL, true);
}

void acceptNewFiles(const std::string& directory) {
    if (geteuid() == 0) {
        setInodeFlag(directory, FS_IMMUTABLE_FL, false);
        setInodeFlag(directory, FS_APPEND_FL, false);
    }
    std::error_code ignored;
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ignored;
    // On an error the iterator equals the end, so an unreadable directory gives an empty list.
    for (const auto& entry : fs::directory_iterator(directory, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// PX_SOURCE_DIR: the source tree, given by the build (file names in the
// binaries are relative to it).
std::string projectPath(const std::string& name) { return (fs::path(PX_SOURCE_DIR) / name).string(); }

std::string fixturePath(const std::string& name) { return projectPath("tests/fixtures/" + name); }

std::string wholeStream(std::FILE* file) {
    std::string text;
    std::rewind(file);
    // c is an int so that a byte 0xFF differs from EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}
