// The running program's folder and folder creation.
#pragma once

#include <string>

namespace platform {

// The folder of the process's executable, ending in '/'.
std::string programFolder();
// Creates one folder; true if it exists afterwards.
bool makeFolder(const std::string& path);
// True if a file can be created in the folder.
bool folderWritable(const std::string& path);

}  // namespace platform
