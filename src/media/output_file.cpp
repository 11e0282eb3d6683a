// The output file (output_file.h).
#include "media/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>


namespace tonscape {

namespace {

// The temporary name beside the output: the same length whatever the
// output's, so that an output name as long as the file system takes works.
constexpr char kTemporaryPattern[] = ".tonscape-%08x.part";
constexpr int kNameTries = 64;

struct Output {
    std::string path, folder, base;
    int folderFd = -1;        // the output's folder (O_PATH): every name is taken in it
    int fd = -1;              // the file, read and write
    bool unnamed = false;     // O_TMPFILE: no name until the commit
    bool replaces = false;
};
Output out;

// The temporary name, for the signal handler too: empty when there is none
// to remove. Written only with the signals' view of it in mind: the name
// first, then the descriptor that makes it count.
char temporary[32] = {};
volatile int temporaryFolderFd = -1;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

uint32_t randomWord() {
    uint32_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) == sizeof word) return word;
    struct timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<uint32_t>(t.tv_nsec) ^ static_cast<uint32_t>(getpid()) << 16;
}

void nameTemporary(char* name, size_t size) { std::snprintf(name, size, kTemporaryPattern, randomWord()); }

void forgetTemporary() {
    temporaryFolderFd = -1;
    temporary[0] = '\0';
}

void rememberTemporary(const char* name) {
    std::snprintf(temporary, sizeof temporary, "%s", name);
    temporaryFolderFd = out.folderFd;
}

void closeAll() {
    if (out.fd >= 0) close(out.fd);
    if (out.folderFd >= 0) close(out.folderFd);
    out.fd = out.folderFd = -1;
}

// /proc/self/fd/N names the unnamed file, so that linkat can give it a
// name without the privilege AT_EMPTY_PATH needs.
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool linkable(int fd) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(procPath(fd).c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An unnamed file in the folder: -1 with errno when the file system (or the
// kernel) has none, or it could not be named at the end.
int createUnnamed() {
    int fd = openat(out.folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (!linkable(fd)) {
        close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

int createNamed() {
    for (int i = 0; i < kNameTries; ++i) {
        char name[sizeof temporary];
        nameTemporary(name, sizeof name);
        // Remembered once it is ours: a name taken already is another's.
        int fd = openat(out.folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            rememberTemporary(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// An existing file is write-protected, as rm sees it: no right to write
// it, or for root (who has every right) no write bit at all.
bool writeProtected(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return false;
    if (geteuid() == 0) return (st.st_mode & 0222) == 0;
    return faccessat(out.folderFd, out.base.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

bool fail(std::string& error, int err) {
    error = outputFileCannotWrite(out.path, err);
    closeAll();
    return false;
}

int refuse(std::string& error, int err) {
    fail(error, err);
    return -1;
}

int refuse(std::string& error, const std::string& why) {
    error = "cannot write " + out.path + ": " + why;
    closeAll();
    return -1;
}

}  // namespace

std::string outputFileCannotWrite(const std::string& output, int err) {
    const std::string folder = folderOf(output);
    const std::string head = "cannot write " + output + ": ";
    switch (err) {
    case ENOENT:
    case ENOTDIR: return head + "there is no folder " + folder;
    case EACCES:
    case EPERM: return head + "no right to write in " + folder;
    case EROFS: return head + folder + " is on a read-only file system";
    default: return head + std::strerror(err);
    }
}

int outputFileCreate(const std::string& output, std::string& error) {
    outputFileDiscard();
    out = Output{};
    out.path = output;
    out.folder = folderOf(output);
    out.base = output.substr(output.rfind('/') + 1);
    if (out.base.empty()) return refuse(error, "it is a folder");
    out.folderFd = open(out.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (out.folderFd < 0) return refuse(error, errno);
    struct stat st;
    out.replaces = fstatat(out.folderFd, out.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (out.replaces) {
        struct stat target;
        if (fstatat(out.folderFd, out.base.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode))
            return refuse(error, "it is a folder");
        if (writeProtected(st)) return refuse(error, "it is write-protected, and is kept as it is");
    }
    // A folder we may not write in refuses the unnamed file as well; the
    // same words then.
    out.fd = createUnnamed();
    out.unnamed = out.fd >= 0;
    if (out.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) out.fd = createNamed();
    if (out.fd < 0) return refuse(error, errno);
    return out.fd;
}

bool outputFileReplaces() { return out.replaces; }

bool outputFileCommit(std::string& error) {
    if (out.fd < 0) return fail(error, EBADF);
    if (fsync(out.fd) != 0) {
        int err = errno;
        outputFileDiscard();
        return fail(error, err);
    }
    if (out.unnamed) {
        const std::string from = procPath(out.fd);
        int tries = 0;
        for (;; ++tries) {
            char name[sizeof temporary];
            nameTemporary(name, sizeof name);
            if (linkat(AT_FDCWD, from.c_str(), out.folderFd, name, AT_SYMLINK_FOLLOW) == 0) {
                rememberTemporary(name);
                break;
            }
            int err = errno;
            if (err != EEXIST || tries == kNameTries) return fail(error, err);
        }
    }
    if (renameat(out.folderFd, temporary, out.folderFd, out.base.c_str()) != 0) {
        int err = errno;
        outputFileDiscard();
        return fail(error, err);
    }
    forgetTemporary();
    // The rename itself onto the disk, where the folder can be opened.
    int folder = openat(out.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    closeAll();
    return true;
}

void outputFileDiscard() {
    if (temporary[0] && out.folderFd >= 0) unlinkat(out.folderFd, temporary, 0);
    forgetTemporary();
    closeAll();
}

void outputFileRemoveNow() {
    int folder = temporaryFolderFd;
    if (folder >= 0 && temporary[0]) unlinkat(folder, temporary, 0);
}

}  // namespace tonscape
