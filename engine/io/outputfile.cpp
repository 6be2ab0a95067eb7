#include "outputfile.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string dirOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string &path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor that a path such as /dev/stdout or /proc/self/fd/3 names, or -1.
int ownDescriptor(const std::string &path)
{
    for (const char *prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        std::string_view p(path), pre(prefix);
        if (p.substr(0, pre.size()) != pre) continue;
        std::string_view digits = p.substr(pre.size());
        if (digits.empty() || digits.size() > 9) return -1;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            n = n * 10 + (c - '0');
        }
        return n;
    }
    return -1;
}

// Follows symbolic links to the file they finally name, which may not exist
// yet; stops at a link to one of our own descriptors and hands that back.
bool resolveLinks(std::string path, std::string &out, int &descriptor)
{
    descriptor = -1;
    for (int depth = 0; depth < 40; ++depth) {
        descriptor = ownDescriptor(path);
        if (descriptor >= 0) return true;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return true;
        }
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return false;
        std::string link(buf.data(), static_cast<std::size_t>(n));
        path = !link.empty() && link[0] == '/' ? link : dirOf(path) + "/" + link;
    }
    return false; // a loop of links
}

mode_t currentUmask()
{
    mode_t m = umask(0);
    umask(m);
    return m;
}

// Whether the caller may write a file with these bits. Root passes every access
// check, so for root a file without any write bit counts as read-only.
bool mayWrite(const std::string &path, const struct stat &st)
{
    if (geteuid() == 0) return (st.st_mode & 0222) != 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Some special file systems cannot sync; that is no failure of the data.
bool syncFile(int fd)
{
    return fsync(fd) == 0 || errno == EINVAL;
}

// Whether a copy without a name can be linked in at the commit: linkat reaches it
// through /proc, as AT_EMPTY_PATH needs a capability an ordinary user lacks.
bool canLinkUnnamed()
{
    return access("/proc/self/fd", X_OK) == 0;
}

// A name beside target for the copy; never the same twice in one process.
std::string copyName(const std::string &dir, const std::string &target)
{
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "%lx%x%lx", static_cast<unsigned long>(getpid()),
                  counter.fetch_add(1), static_cast<unsigned long>(now) & 0xffffff);
    return dir + "/." + baseOf(target) + ".strivane-" + suffix;
}

// The temporary file being written, for removePendingTemporary(); a plain
// C string, since a signal handler can neither lock nor allocate.
std::atomic<char *> pendingTemporary{nullptr};
// A path the handler removed, which it cannot free; the next setTemporary() does.
std::atomic<char *> removedTemporary{nullptr};

} // namespace

void OutputFile::removePendingTemporary()
{
    if (char *path = pendingTemporary.exchange(nullptr)) {
        unlink(path);
        removedTemporary.store(path); // still reachable, not freed here
    }
}

void OutputFile::setTemporary(std::string path)
{
    char *copy = nullptr;
    if (!path.empty()) {
        copy = new char[path.size() + 1];
        std::memcpy(copy, path.c_str(), path.size() + 1);
    }
    delete[] pendingTemporary.exchange(copy);
    delete[] removedTemporary.exchange(nullptr);
    temp_ = std::move(path);
}

OutputFile::~OutputFile()
{
    discard();
}

bool OutputFile::create(const std::string &path, int inputFd, Copy copy)
{
    discard();
    if (path.empty()) return false;

    // stat follows every link, the kernel's own /proc/self/fd ones included.
    struct stat in {
    }, out{};
    bool exists = stat(path.c_str(), &out) == 0;
    if (!exists && errno != ENOENT) return false;
    // The output is never the input, not even through a link.
    if (exists && fstat(inputFd, &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return false;
    if (exists && S_ISDIR(out.st_mode)) return false;
    if (exists && !S_ISREG(out.st_mode)) {
        // FIFOs and devices are written in place; their node is never replaced.
        fd_.reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
        direct_ = fd_.valid();
        return direct_;
    }

    std::string target;
    int descriptor = -1;
    if (!resolveLinks(path, target, descriptor)) return false;
    if (descriptor >= 0) {
        // Our own descriptor, such as /dev/stdout: written as the caller opened
        // it, appending included, instead of replacing the file behind it.
        fd_.reset(fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
        direct_ = fd_.valid();
        return direct_;
    }
    if (exists && !mayWrite(target, out)) return false;
    return createReplacement(target, exists, out.st_mode & 07777, out.st_uid, out.st_gid, copy);
}

bool OutputFile::createReplacement(const std::string &target, bool exists, unsigned mode,
                                   unsigned uid, unsigned gid, Copy copy)
{
    std::string dir = dirOf(target);
    struct stat ds {};
    if (stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode)) return false;
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    // In a sticky folder only the owner of a file, or of the folder, may replace it.
    const uid_t me = geteuid();
    if (exists && (ds.st_mode & S_ISVTX) && me != 0 && uid != me && ds.st_uid != me) return false;

    unnamed_ = false;
    if (copy == Copy::Unnamed && canLinkUnnamed()) {
        // Not O_EXCL: that would forbid the link at the commit.
        fd_.reset(::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        unnamed_ = fd_.valid();
    }
    if (!unnamed_) {
        // The file system has no O_TMPFILE (or /proc is missing): a named copy.
        std::string tmpl = dir + "/." + baseOf(target) + ".strivane-XXXXXX";
        fd_.reset(mkostemp(tmpl.data(), O_CLOEXEC));
        if (!fd_.valid()) return false;
        setTemporary(tmpl);
    }
    target_ = target;
    direct_ = false;
    exists_ = exists;
    keepOwner_ = exists;
    mode_ = exists ? mode : (0666u & ~static_cast<unsigned>(currentUmask()));
    uid_ = uid;
    gid_ = gid;
    return true;
}

// Gives the unnamed copy a name: the output's own where there was none, so that
// nothing can be left over, else a name beside it (temp_) that the rename takes away;
// asOutput tells the first.
bool OutputFile::linkIn(bool &asOutput)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    asOutput = false;
    if (!exists_) {
        asOutput =
            linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0;
        if (asOutput) return true;
        // Someone made the output meanwhile: it is replaced, as an existing one is.
        if (errno != EEXIST) return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = copyName(dirOf(target_), target_);
        // Known to the signal handler before it exists, so no moment leaves it behind.
        setTemporary(name);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        setTemporary({});
        if (errno != EEXIST) return false;
    }
    return false;
}

bool OutputFile::commit()
{
    if (!fd_.valid()) return false;
    if (direct_) {
        const int fd = fd_.release();
        direct_ = false;
        return ::close(fd) == 0;
    }
    // Owner first: changing it may clear set-id bits that fchmod then restores.
    if (keepOwner_) (void)!fchown(fd_.get(), uid_, gid_);
    bool ok = fchmod(fd_.get(), mode_) == 0 && syncFile(fd_.get());
    bool asOutput = false;
    if (ok && unnamed_) ok = linkIn(asOutput);
    // Don't retry close in case of EINTR: the descriptor is gone either way.
    if (::close(fd_.release()) != 0 && ok) {
        ok = false;
        // A copy that failed at the last step is not left as a new output.
        if (asOutput) unlink(target_.c_str());
    }
    if (ok && !asOutput) ok = rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        if (!temp_.empty()) unlink(temp_.c_str());
        setTemporary({});
        return false;
    }
    setTemporary({});
    FileDescriptor dir(::open(dirOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename is done; a folder that cannot be synced still holds the new file.
    if (dir.valid()) (void)fsync(dir.get());
    return true;
}

void OutputFile::discard()
{
    fd_.reset();
    if (!temp_.empty()) unlink(temp_.c_str());
    setTemporary({});
    direct_ = false;
    unnamed_ = false;
}
