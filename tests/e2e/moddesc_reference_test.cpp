// moddesc's titles against libxmp's, over the real modules of Debian's game
// packages: every title that `moddesc --formats all` writes is the one
// libxmp reads. The packages are fetched with apt-get download into a cache
// of their own ($XDG_CACHE_HOME or ~/.cache, pxtools-modules/) and kept
// there; the test is skipped only when none of them can be fetched. With
// PX_TESTS_OFFLINE set (a package build sets it: such a build must not
// reach the network), nothing is fetched and only what the cache already
// holds is checked.
//
// libxmp shows every byte that is not printable ASCII as '.', where
// moddesc keeps the bytes 128 to 255 and makes control codes blanks: a
// title that is plain ASCII must be libxmp's exactly; any other must differ
// only where libxmp has a '.' for such a byte.
#include <gtest/gtest.h>
#include <xmp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

// Debian packages whose music is tracker modules (Debian 12 holds them
// all): IT, S3M, XM, and MOD files of which one is an XM.
const char* const packages[] = {"pingus-data",  "heroes-sound-tracks", "pekka-kana-2-data",
                                "biniax2-data", "flobopuyo",           "tecnoballz-data"};

const char* const extensions[] = {"MOD", "S3M", "XM", "IT", "MTM", "STM", "669", "PTM", "ULT", "FAR", "AMF"};

// The whole fetching may take this long; what is not fetched by then is
// left for the next run.
constexpr auto fetchBudget = std::chrono::seconds(90);

std::string cacheDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base = cache != nullptr && cache[0] != 0 ? std::string(cache)
                                                         : std::string(home != nullptr ? home : "/tmp") + "/.cache";
    return base + "/pxtools-modules";
}

// The path of a program on PATH, or "".
std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Whoever runs the tests has said that they must not reach the network.
bool offline() {
    const char* said = std::getenv("PX_TESTS_OFFLINE");
    return said != nullptr && said[0] != 0;
}

// The package's files, unpacked under the cache: fetched and unpacked once,
// then kept. "" when it cannot be had (no network, no such package).
std::string unpackedPackage(const std::string& package, std::chrono::steady_clock::time_point deadline) {
    std::string home = cacheDirectory() + "/" + package;
    std::string tree = home + "/tree";
    if (fs::exists(home + "/unpacked")) return tree;
    if (offline()) return "";
    std::error_code error;
    fs::create_directories(home, error);
    if (error) return "";
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::string aptGet = programOnPath("apt-get"), dpkgDeb = programOnPath("dpkg-deb");
    if (left.count() <= 0 || aptGet.empty() || dpkgDeb.empty()) return "";
    PlainRun download = runWithoutTerminal({.program = aptGet, .args = {"download", "-q", package}, .workDir = home},
                                           "", static_cast<int>(left.count()));
    if (download.exitCode != 0) return "";
    std::string deb;
    for (const auto& entry : fs::directory_iterator(home))
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    if (deb.empty()) return "";
    fs::remove_all(tree, error);
    PlainRun unpack = runWithoutTerminal({.program = dpkgDeb, .args = {"-x", deb, tree}}, "", 60000);
    if (unpack.exitCode != 0) return "";
    writeBytes(home + "/unpacked", "");
    return tree;
}

// The extension of a module's name in capitals, or "" for no module.
std::string moduleExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (extension.size() < 2) return "";
    extension = extension.substr(1);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* known : extensions)
        if (extension == known) return extension;
    return "";
}

struct RealModule {
    std::string package;
    std::string path;
    std::string extension;
};

// Is moddesc's title libxmp's, as far as libxmp shows it?
bool sameAsReference(const std::string& ours, const std::string& reference, bool& exact) {
    exact = ours == reference;
    if (exact) return true;
    if (ours.size() != reference.size()) return false;
    for (size_t i = 0; i < ours.size(); i++) {
        unsigned char c = static_cast<unsigned char>(ours[i]);
        bool shownAsDot = reference[i] == '.' && (c == ' ' || c >= 128);
        if (ours[i] != reference[i] && !shownAsDot) return false;
    }
    return true;
}

TEST(ModdescReference, EveryTitleIsTheOneLibxmpReads) {
    auto deadline = std::chrono::steady_clock::now() + fetchBudget;
    std::vector<RealModule> modules;
    std::vector<std::string> unfetched;
    for (const char* package : packages) {
        std::string tree = unpackedPackage(package, deadline);
        if (tree.empty()) {
            unfetched.emplace_back(package);
            continue;
        }
        std::vector<RealModule> found;
        for (const auto& entry : fs::recursive_directory_iterator(tree)) {
            std::string extension = moduleExtension(entry.path());
            if (entry.is_regular_file() && !extension.empty())
                found.push_back({package, entry.path().string(), extension});
        }
        std::sort(found.begin(), found.end(), [](const RealModule& a, const RealModule& b) { return a.path < b.path; });
        modules.insert(modules.end(), found.begin(), found.end());
    }
    if (modules.empty() && offline())
        GTEST_SKIP() << "PX_TESTS_OFFLINE is set and " << cacheDirectory() << " holds no package: nothing is fetched";
    if (modules.empty()) GTEST_SKIP() << "no package could be fetched into " << cacheDirectory();

    // Each module alone in a directory of its own, under its own name: one
    // run over them all, one line in each description.
    std::string root = makeTempDir();
    ASSERT_FALSE(root.empty());
    std::vector<std::string> args = {"--formats", "all"};
    for (size_t i = 0; i < modules.size(); i++) {
        std::string dir = root + "/" + std::to_string(i);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        fs::copy_file(modules[i].path, dir + "/" + fs::path(modules[i].path).filename().string());
        args.push_back(dir);
    }
    PlainRun r = runWithoutTerminal({.program = buildPath("moddesc"), .args = args}, "", 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    struct Tally {
        std::map<std::string, int> formats;
        int files = 0;
        int exact = 0;
    };
    std::map<std::string, Tally> tallies;
    for (size_t i = 0; i < modules.size(); i++) {
        const RealModule& m = modules[i];
        SCOPED_TRACE(m.package + ": " + m.path);
        std::string line = readBytes(root + "/" + std::to_string(i) + "/FILE_ID.DIZ");
        std::string start = m.extension + ": \"", end = "\".\r\n";
        ASSERT_GE(line.size(), start.size() + end.size()) << line;
        ASSERT_EQ(line.substr(0, start.size()), start) << line;
        ASSERT_EQ(line.substr(line.size() - end.size()), end) << line;
        std::string ours = line.substr(start.size(), line.size() - start.size() - end.size());
        xmp_test_info info;
        ASSERT_EQ(xmp_test_module(const_cast<char*>(m.path.c_str()), &info), 0) << "libxmp cannot read it";
        bool exact = false;
        EXPECT_TRUE(sameAsReference(ours, info.name, exact))
            << "moddesc: \"" << ours << "\", libxmp (" << info.type << "): \"" << info.name << "\"";
        Tally& t = tallies[m.package];
        t.formats[m.extension + " as " + info.type]++;
        t.files++;
        t.exact += exact ? 1 : 0;
    }
    removeTempDir(root);

    // What was checked, for the record.
    std::cout << "package | formats (extension as libxmp reads it) | files | titles exactly libxmp's\n";
    for (const auto& [package, t] : tallies) {
        std::cout << package << " |";
        for (const auto& [format, count] : t.formats) std::cout << " " << count << " " << format << ";";
        std::cout << " | " << t.files << " | " << t.exact << "\n";
    }
    for (const std::string& package : unfetched) std::cout << package << " | not fetched\n";
}

}  // namespace
