/*
 * Holds the descriptor of one output from create to commit or discard. fd_ is -1 when none is
 * held, so the destructor's discard closes nothing after a commit.
 */
#include "outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string &path, int inputFd)
{
    if (path.empty()) return false;
    struct stat in {}, out {};
    // The output is never the input, not even through a link.
    if (fstat(inputFd, &in) == 0 && stat(path.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        return false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    path_ = path;
    return fd_ >= 0;
}

bool OutputFile::commit()
{
    if (fd_ < 0) return false;
    int rc = ::close(fd_);
    // Cleared even if close failed, so that discard cannot close the same number again.
    fd_ = -1;
    return rc == 0;
}

void OutputFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
