#include "MarkerFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool MarkerFilePresent(const std::string& name) {
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void CreateMarkerFile(const std::string& name) {
    // O_EXCL fails on any existing name, symbolic links included, so nothing is followed.
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}

void DeleteMarkerFile(const std::string& name) {
    (void)::unlink(name.c_str());
}
