#pragma once

#include <string>

// The output of a sort run.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Checks and creates the output; inputFd is the open input, which the output
    // must not be. Returns false when it cannot be created.
    bool create(const std::string &path, int inputFd);
    int fd() const { return fd_; }
    // Makes what was written the output; false when that fails.
    bool commit();
    // Gives up: an existing output stays as it was where possible.
    void discard();

private:
    int fd_ = -1;
    std::string path_;
};
