// A fault-injection library for the drills: loaded into the built game with LD_PRELOAD, it makes
// a named system call fail with a named errno on a named path, a given number of times, while
// the game runs. It is the built program's counterpart of the simulated disk (which hits the
// storage's own seam); the sanitizer trees interpose these calls themselves and do not build it.
//
// How a test drives it:
//   MELVANE_FAULTS=/abs/path/of/a/control/file   (unset or empty: every call passes through)
// The control file holds one rule a line; '#' starts a comment:
//   CALL ERRNO COUNT PATH
//     CALL   open (every open/openat variant), create (an open with O_CREAT), read, write,
//            fsync, fdatasync, syncfs, flock, rename (rename, renameat, renameat2), renameat2
//            (only that one), link (link, linkat), unlink (unlink, unlinkat), mkdir (mkdir,
//            mkdirat)
//     ERRNO  a name (ENOSPC, ENOLCK, EIO, ...) or a number
//     COUNT  how many matching calls fail, counted in each process on its own; -1 (or *)
//            for every one
//     PATH   an absolute path; ending in '*', a prefix. Calls on a descriptor match the path
//            the descriptor was opened with (as /proc/self/fd shows it); a call with two paths
//            (rename, link) matches when either does.
// The library looks at the control file's identity (inode, size, change time) at each call it
// interposes and reads the rules again, with fresh counts, when it changed: a test switches a
// fault on or off at any moment by writing a new file under a temporary name and renaming it
// over the control file (an empty file turns every fault off). A missing control file is no rule.
//
// Each failure it injects is appended as a line "CALL ERRNO PATH" to the control file's name
// with ".hits" appended, so a test can wait for the fault to have happened instead of for a time.
//
// The library reads its own files through raw system calls, so it never calls what it interposes.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define MAX_RULES 32
#define MAX_PATH_BYTES 4096

enum Call {
    CALL_OPEN,
    CALL_CREATE,
    CALL_READ,
    CALL_WRITE,
    CALL_FSYNC,
    CALL_FDATASYNC,
    CALL_SYNCFS,
    CALL_FLOCK,
    CALL_RENAME,
    CALL_RENAMEAT2,
    CALL_LINK,
    CALL_UNLINK,
    CALL_MKDIR,
    CALL_COUNT
};

static const char* const kCallNames[CALL_COUNT] = {
    "open",  "create", "read",      "write", "fsync",  "fdatasync", "syncfs",
    "flock", "rename", "renameat2", "link",  "unlink", "mkdir"};

struct Rule {
    int call;
    int error;
    long remaining;  // -1: without end
    int prefix;
    char path[MAX_PATH_BYTES];
};

static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static struct Rule gRules[MAX_RULES];
static int gRuleCount;
static int gCallsWithRules[CALL_COUNT];
static struct stat gSeen;  // the control file the rules came from
static int gSeenValid;

struct ErrnoName {
    const char* name;
    int value;
};
static const struct ErrnoName kErrnos[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT},   {"EINTR", EINTR},   {"EIO", EIO},
    {"EBADF", EBADF},   {"EAGAIN", EAGAIN},   {"ENOMEM", ENOMEM}, {"EACCES", EACCES},
    {"EBUSY", EBUSY},   {"EEXIST", EEXIST},   {"EXDEV", EXDEV},   {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR}, {"EINVAL", EINVAL},   {"EMFILE", EMFILE}, {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC}, {"EROFS", EROFS},     {"EMLINK", EMLINK}, {"ENOLCK", ENOLCK},
    {"ENOSYS", ENOSYS}, {"ELOOP", ELOOP},     {"EDQUOT", EDQUOT}, {"EOPNOTSUPP", EOPNOTSUPP},
    {"ESTALE", ESTALE}, {"ENOTSUP", ENOTSUP}, {"ENXIO", ENXIO},   {"EWOULDBLOCK", EWOULDBLOCK},
};

static const char* errnoName(int value) {
    for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
        if (kErrnos[i].value == value) return kErrnos[i].name;
    }
    return "E?";
}

static int parseErrno(const char* word) {
    for (size_t i = 0; i < sizeof kErrnos / sizeof kErrnos[0]; ++i) {
        if (strcmp(kErrnos[i].name, word) == 0) return kErrnos[i].value;
    }
    char* end = NULL;
    long n = strtol(word, &end, 10);
    return (end != word && *end == '\0' && n > 0 && n < 4096) ? (int)n : 0;
}

static int rawStat(const char* path, struct stat* st) {
    return (int)syscall(SYS_newfstatat, AT_FDCWD, path, st, 0);
}

static const char* controlPath(void) {
    static const char* path;
    static int looked;
    if (!looked) {
        path = getenv("MELVANE_FAULTS");
        if (path != NULL && path[0] != '/') path = NULL;
        looked = 1;
    }
    return path;
}

static void parseRules(char* text) {
    gRuleCount = 0;
    memset(gCallsWithRules, 0, sizeof gCallsWithRules);
    char* save = NULL;
    for (char* line = strtok_r(text, "\n", &save); line != NULL;
         line = strtok_r(NULL, "\n", &save)) {
        char* hash = strchr(line, '#');
        if (hash != NULL) *hash = '\0';
        char call[32], err[32], count[32];
        char path[MAX_PATH_BYTES];
        if (sscanf(line, "%31s %31s %31s %4095s", call, err, count, path) != 4) continue;
        if (gRuleCount == MAX_RULES) break;
        struct Rule* rule = &gRules[gRuleCount];
        rule->call = -1;
        for (int c = 0; c < CALL_COUNT; ++c) {
            if (strcmp(kCallNames[c], call) == 0) rule->call = c;
        }
        rule->error = parseErrno(err);
        if (rule->call < 0 || rule->error == 0 || path[0] != '/') continue;
        rule->remaining = (strcmp(count, "*") == 0) ? -1 : strtol(count, NULL, 10);
        size_t length = strlen(path);
        rule->prefix = path[length - 1] == '*';
        if (rule->prefix) path[length - 1] = '\0';
        memcpy(rule->path, path, strlen(path) + 1);
        gCallsWithRules[rule->call] += 1;
        ++gRuleCount;
    }
}

// Reads the rules again when the control file is another one than last time. Under gMutex.
static void refreshRules(void) {
    const char* control = controlPath();
    struct stat st;
    if (control == NULL || rawStat(control, &st) != 0) {
        gRuleCount = 0;
        memset(gCallsWithRules, 0, sizeof gCallsWithRules);
        gSeenValid = 0;
        return;
    }
    if (gSeenValid && st.st_ino == gSeen.st_ino && st.st_dev == gSeen.st_dev &&
        st.st_size == gSeen.st_size && st.st_ctim.tv_sec == gSeen.st_ctim.tv_sec &&
        st.st_ctim.tv_nsec == gSeen.st_ctim.tv_nsec &&
        st.st_mtim.tv_nsec == gSeen.st_mtim.tv_nsec) {
        return;
    }
    static char text[MAX_RULES * 256];
    size_t used = 0;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, control, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        for (;;) {
            long n = syscall(SYS_read, fd, text + used, sizeof text - 1 - used);
            if (n <= 0) break;
            used += (size_t)n;
            if (used == sizeof text - 1) break;
        }
        syscall(SYS_close, fd);
    }
    text[used] = '\0';
    parseRules(text);
    gSeen = st;
    gSeenValid = 1;
}

static void recordHit(int call, int error, const char* path) {
    const char* control = controlPath();
    char name[MAX_PATH_BYTES + 8];
    snprintf(name, sizeof name, "%s.hits", control);
    char line[MAX_PATH_BYTES + 64];
    int length =
        snprintf(line, sizeof line, "%s %s %s\n", kCallNames[call], errnoName(error), path);
    int fd =
        (int)syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (length > 0) syscall(SYS_write, fd, line, (size_t)length);
    syscall(SYS_close, fd);
}

static int pathMatches(const struct Rule* rule, const char* path) {
    if (path == NULL) return 0;
    if (rule->prefix) return strncmp(path, rule->path, strlen(rule->path)) == 0;
    return strcmp(path, rule->path) == 0;
}

// The absolute form of `path` taken relative to `dirfd` (AT_FDCWD: the working folder).
static const char* absolute(int dirfd, const char* path, char* buffer) {
    if (path == NULL || path[0] == '/') return path;
    char link[64];
    if (dirfd == AT_FDCWD) {
        snprintf(link, sizeof link, "/proc/self/cwd");
    } else {
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    }
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, buffer, MAX_PATH_BYTES - 2);
    if (n <= 0) return path;
    buffer[n] = '\0';
    snprintf(buffer + n, (size_t)(MAX_PATH_BYTES - n), "/%s", path);
    return buffer;
}

static const char* fdPath(int fd, char* buffer) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, buffer, MAX_PATH_BYTES - 1);
    if (n <= 0) return NULL;
    buffer[n] = '\0';
    return buffer;
}

// Whether this call fails now; sets errno when it does. `b` is a call's second path or NULL.
static int injected(int call, const char* a, const char* b) {
    if (controlPath() == NULL) return 0;
    pthread_mutex_lock(&gMutex);
    refreshRules();
    int error = 0;
    const char* hit = NULL;
    for (int i = 0; i < gRuleCount && error == 0; ++i) {
        struct Rule* rule = &gRules[i];
        if (rule->call != call || rule->remaining == 0) continue;
        if (!pathMatches(rule, a) && !pathMatches(rule, b)) continue;
        if (rule->remaining > 0) --rule->remaining;
        error = rule->error;
        hit = pathMatches(rule, a) ? a : b;
    }
    if (error != 0) recordHit(call, error, hit);
    pthread_mutex_unlock(&gMutex);
    if (error != 0) errno = error;
    return error != 0;
}

static int wanted(int call) {
    if (controlPath() == NULL) return 0;
    pthread_mutex_lock(&gMutex);
    refreshRules();
    const int any = gCallsWithRules[call] > 0;
    pthread_mutex_unlock(&gMutex);
    return any;
}

// A call on a descriptor: its path is looked up only when a rule names that call.
static int injectedOnFd(int call, int fd) {
    if (!wanted(call)) return 0;
    char buffer[MAX_PATH_BYTES];
    return injected(call, fdPath(fd, buffer), NULL);
}

static int injectedOpen(int dirfd, const char* path, int flags) {
    if (!wanted(CALL_OPEN) && !((flags & O_CREAT) && wanted(CALL_CREATE))) return 0;
    char buffer[MAX_PATH_BYTES];
    const char* full = absolute(dirfd, path, buffer);
    return injected(CALL_OPEN, full, NULL) ||
           ((flags & O_CREAT) && injected(CALL_CREATE, full, NULL));
}

static int injectedAt(int call, int dirfd, const char* path) {
    if (!wanted(call)) return 0;
    char buffer[MAX_PATH_BYTES];
    return injected(call, absolute(dirfd, path, buffer), NULL);
}

static int injectedTwo(int call, int fromfd, const char* from, int tofd, const char* to) {
    if (!wanted(call)) return 0;
    char a[MAX_PATH_BYTES], b[MAX_PATH_BYTES];
    return injected(call, absolute(fromfd, from, a), absolute(tofd, to, b));
}

static void* next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

// A function pointer from dlsym without the object-to-function cast ISO C forbids.
#define REAL(ret, args, name)                   \
    static ret(*real_) args;                    \
    if (real_ == NULL) {                        \
        void* found_ = next(name);              \
        memcpy(&real_, &found_, sizeof found_); \
    }

static mode_t modeOf(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    REAL(int, (const char*, int, ...), "open");
    if (injectedOpen(AT_FDCWD, path, flags)) return -1;
    return real_(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    REAL(int, (const char*, int, ...), "open64");
    if (injectedOpen(AT_FDCWD, path, flags)) return -1;
    return real_(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    REAL(int, (int, const char*, int, ...), "openat");
    if (injectedOpen(dirfd, path, flags)) return -1;
    return real_(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    REAL(int, (int, const char*, int, ...), "openat64");
    if (injectedOpen(dirfd, path, flags)) return -1;
    return real_(dirfd, path, flags, mode);
}

// What a fortified build calls in place of open and openat.
int __open_2(const char* path, int flags) {
    REAL(int, (const char*, int), "__open_2");
    if (injectedOpen(AT_FDCWD, path, flags)) return -1;
    return real_(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags) {
    REAL(int, (int, const char*, int), "__openat_2");
    if (injectedOpen(dirfd, path, flags)) return -1;
    return real_(dirfd, path, flags);
}

ssize_t read(int fd, void* buffer, size_t size) {
    REAL(ssize_t, (int, void*, size_t), "read");
    if (injectedOnFd(CALL_READ, fd)) return -1;
    return real_(fd, buffer, size);
}

ssize_t write(int fd, const void* bytes, size_t size) {
    REAL(ssize_t, (int, const void*, size_t), "write");
    if (injectedOnFd(CALL_WRITE, fd)) return -1;
    return real_(fd, bytes, size);
}

int fsync(int fd) {
    REAL(int, (int), "fsync");
    if (injectedOnFd(CALL_FSYNC, fd)) return -1;
    return real_(fd);
}

int fdatasync(int fd) {
    REAL(int, (int), "fdatasync");
    if (injectedOnFd(CALL_FDATASYNC, fd)) return -1;
    return real_(fd);
}

int syncfs(int fd) {
    REAL(int, (int), "syncfs");
    if (injectedOnFd(CALL_SYNCFS, fd)) return -1;
    return real_(fd);
}

int flock(int fd, int operation) {
    REAL(int, (int, int), "flock");
    if (injectedOnFd(CALL_FLOCK, fd)) return -1;
    return real_(fd, operation);
}

int rename(const char* from, const char* to) {
    REAL(int, (const char*, const char*), "rename");
    if (injectedTwo(CALL_RENAME, AT_FDCWD, from, AT_FDCWD, to)) return -1;
    return real_(from, to);
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    REAL(int, (int, const char*, int, const char*), "renameat");
    if (injectedTwo(CALL_RENAME, fromfd, from, tofd, to)) return -1;
    return real_(fromfd, from, tofd, to);
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
    REAL(int, (int, const char*, int, const char*, unsigned int), "renameat2");
    if (injectedTwo(CALL_RENAMEAT2, fromfd, from, tofd, to)) return -1;
    if (injectedTwo(CALL_RENAME, fromfd, from, tofd, to)) return -1;
    return real_(fromfd, from, tofd, to, flags);
}

int link(const char* from, const char* to) {
    REAL(int, (const char*, const char*), "link");
    if (injectedTwo(CALL_LINK, AT_FDCWD, from, AT_FDCWD, to)) return -1;
    return real_(from, to);
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
    REAL(int, (int, const char*, int, const char*, int), "linkat");
    if (injectedTwo(CALL_LINK, fromfd, from, tofd, to)) return -1;
    return real_(fromfd, from, tofd, to, flags);
}

int unlink(const char* path) {
    REAL(int, (const char*), "unlink");
    if (injectedAt(CALL_UNLINK, AT_FDCWD, path)) return -1;
    return real_(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(int, (int, const char*, int), "unlinkat");
    if (injectedAt(CALL_UNLINK, dirfd, path)) return -1;
    return real_(dirfd, path, flags);
}

int mkdir(const char* path, mode_t mode) {
    REAL(int, (const char*, mode_t), "mkdir");
    if (injectedAt(CALL_MKDIR, AT_FDCWD, path)) return -1;
    return real_(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(int, (int, const char*, mode_t), "mkdirat");
    if (injectedAt(CALL_MKDIR, dirfd, path)) return -1;
    return real_(dirfd, path, mode);
}
