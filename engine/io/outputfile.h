#pragma once

#include "filedescriptor.h"

#include <string>

// The output of a sort run. A regular file is replaced atomically: the copy is
// written to a file beside it and renamed over it only when complete, so a failed
// run leaves an existing output exactly as it was. Where the file system allows, the
// copy has no name until the commit, so that a run killed outright leaves nothing
// behind. A FIFO or a character device is written directly.
class OutputFile {
public:
    // How the copy beside the output is made.
    enum class Copy {
        Unnamed, // O_TMPFILE where the file system has it, else a named file
        Named,   // always a named temporary file
    };

    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Checks that the output may be written and is not the open input, then
    // creates the copy. False when the output cannot be created.
    bool create(const std::string &path, int inputFd, Copy copy = Copy::Unnamed);
    int fd() const { return fd_.get(); }
    // Whether the output is a fresh file of our own, written from its start.
    bool temporary() const { return fd_.valid() && !direct_; }
    // Whether the copy being written has no name yet.
    bool unnamed() const { return temporary() && unnamed_; }
    // Makes what was written the output; false when that fails.
    bool commit();
    // Gives up: removes the copy; an existing output stays as it was.
    void discard();

    // Removes the named copy of the output being written, if any. Safe to call
    // from a signal handler, so that an interrupted run leaves nothing.
    static void removePendingTemporary();

private:
    bool createReplacement(const std::string &target, bool exists, unsigned mode, unsigned uid,
                           unsigned gid, Copy copy);
    bool linkIn(bool &asOutput);
    void setTemporary(std::string path);

    FileDescriptor fd_;
    bool direct_ = false;
    bool unnamed_ = false;
    std::string target_; // the file that is replaced, links resolved
    std::string temp_;   // the copy's name, while it has one
    bool exists_ = false;
    bool keepOwner_ = false;
    unsigned mode_ = 0, uid_ = 0, gid_ = 0;
};
