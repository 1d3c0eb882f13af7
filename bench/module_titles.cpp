// The yardstick of bench/moddesc_sync.sh: the titles of the modules in
// each directory given, read with libxmp (xmp_test_module, which proves
// the format and reads the title without loading the module), one line
// each on standard output. What moddesc does, less the writing of the
// descriptions.
#include <dirent.h>
#include <xmp.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    int unread = 0;
    for (int i = 1; i < argc; i++) {
        DIR* directory = opendir(argv[i]);
        if (directory == nullptr) {
            std::perror(argv[i]);
            unread++;
            continue;
        }
        while (dirent* entry = readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            std::string path = std::string(argv[i]) + "/" + entry->d_name;
            xmp_test_info info;
            if (xmp_test_module(path.data(), &info) == 0) std::printf("%s: %s\n", info.type, info.name);
        }
        closedir(directory);
    }
    return unread == 0 ? 0 : 1;
}
