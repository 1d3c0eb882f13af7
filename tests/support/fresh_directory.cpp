#include "fresh_directory.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void InFreshDirectory::SetUp() {
    ASSERT_NE(getcwd(oldDirectory, sizeof oldDirectory), nullptr);
    std::string pattern = (fs::temp_directory_path() / "pxtest.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
    ASSERT_EQ(chdir(directory.c_str()), 0);
}

void InFreshDirectory::TearDown() {
    EXPECT_EQ(chdir(oldDirectory), 0);
    std::error_code ignored;
    // A test may have taken the write permission away to make a save fail.
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(directory, ignored);
}

std::string readBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}
