#include "MarkerFile.h"

#include <sys/stat.h>

bool MarkerFilePresent(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
