#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string programFolder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "./";
    std::string text(path, static_cast<size_t>(length));
    return text.substr(0, text.rfind('/') + 1);
}

bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    return false;
}

bool folderWritable(const std::string& path) { return access(path.c_str(), W_OK | X_OK) == 0; }

}  // namespace platform
