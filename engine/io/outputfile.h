#pragma once

#include <string>

// The output of a sort run. A regular file is replaced atomically: the copy is
// written to a temporary file beside it and renamed over it only when complete,
// so a failed run leaves an existing output exactly as it was. A FIFO or a
// character device is written directly.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Checks that the output may be written and is not the open input, then
    // creates the temporary file. False when the output cannot be created.
    bool create(const std::string &path, int inputFd);
    int fd() const { return fd_; }
    // Whether the output is a fresh file of our own, written from its start.
    bool temporary() const { return fd_ >= 0 && !direct_; }
    // Makes what was written the output; false when that fails.
    bool commit();
    // Gives up: removes the temporary file; an existing output stays as it was.
    void discard();

    // Removes the temporary file of the output being written, if any. Safe to
    // call from a signal handler, so that an interrupted run leaves nothing.
    static void removePendingTemporary();

private:
    bool createReplacement(const std::string &target, bool exists, unsigned mode, unsigned uid,
                           unsigned gid);

    int fd_ = -1;
    bool direct_ = false;
    std::string target_; // the file that is replaced, links resolved
    std::string temp_;
    void setTemporary(std::string path);
    bool keepOwner_ = false;
    unsigned mode_ = 0, uid_ = 0, gid_ = 0;
};
