// Loaded before every test program and the program under test (LD_PRELOAD), and switched on where
// VELT_REMOVAL_CHECK=1 (the test binaries that pass with it, or a whole run), it watches the system's
// calls that destroy a name: unlink, unlinkat, rmdir, remove, a rename (renameat, renameat2 without
// RENAME_NOREPLACE) over an existing entry, an open (open, openat, creat, fopen, freopen) that empties
// or writes into an existing file, truncate and ftruncate that shorten one. Each that lands on a
// person's item (anything below a folder named Documents or PhotoLibrary, those included) in the
// program (velt-files) or a test program (*_tests) fails the
// test outright: it names the call, the path and the caller's stack on stderr, appends them to
// VELT_REMOVAL_REPORT when that is set, and aborts before the call is made (or, to survey a whole run
// with VELT_REMOVAL_CHECK_CONTINUE set, lets it go on). std::filesystem and the
// C++ streams reach the same calls through the C library, so they are watched too.
//
// Not a person's item, and so left alone:
//   - what the removal gate opened for this thread (velt_removal_gate_opens, which the gate calls
//     around each of its raw calls, a path at a time);
//   - anything while this thread plays another program or a test's own set-up
//     (velt_removal_check_other_program, the tests' OtherProgram scope);
//   - what this process's own code made itself, where the call says it made it (an open with O_CREAT
//     and O_EXCL or O_TMPFILE, mkstemp and its kin, mkdir, mkdtemp), known by device and inode until it is
//     removed. A file a test writes as its fixture (an ofstream, which neither asks for a new file)
//     stays the person's, and nothing made while playing another program is the program's own;
//   - a file that keeps another name (a link count above one), an empty file, an emptied or written
//     file the call does not shorten.
// The library's own self-test asks for a violation to be counted and refused (EPERM) instead of
// aborting: velt_removal_check_expecting and velt_removal_check_violations.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))
#define NEXT(type, name) ((type)next(name))

static void* next(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        fprintf(stderr, "removal check: no %s to call\n", name);
        abort();
    }
    return found;
}

// ---- What this thread is doing ----

static __thread const char* gateOpenFor;
static __thread int otherProgram;
static __thread int expecting;
static int violations;

EXPORT void velt_removal_gate_opens(const char* path) { gateOpenFor = path; }
EXPORT void velt_removal_check_other_program(int entering) { otherProgram += entering ? 1 : -1; }
EXPORT void velt_removal_check_expecting(int on) { expecting = on; }
EXPORT int velt_removal_check_violations(void) { return __atomic_load_n(&violations, __ATOMIC_SEQ_CST); }

// ---- What this process made ----

struct Identity {
    dev_t device;
    ino_t inode;
};

static pthread_mutex_t ownLock = PTHREAD_MUTEX_INITIALIZER;
static struct Identity* own;
static size_t ownCount, ownCapacity;

static long findOwn(dev_t device, ino_t inode) {
    for (size_t i = ownCount; i-- > 0;)
        if (own[i].device == device && own[i].inode == inode) return (long)i;
    return -1;
}

static void addOwn(const struct stat* made) {
    pthread_mutex_lock(&ownLock);
    if (findOwn(made->st_dev, made->st_ino) < 0) {
        if (ownCount == ownCapacity) {
            const size_t capacity = ownCapacity ? ownCapacity * 2 : 256;
            struct Identity* grown = realloc(own, capacity * sizeof *own);
            if (grown) {
                own = grown;
                ownCapacity = capacity;
            }
        }
        if (ownCount < ownCapacity) own[ownCount++] = (struct Identity){made->st_dev, made->st_ino};
    }
    pthread_mutex_unlock(&ownLock);
}

static int isOwn(const struct stat* entry) {
    pthread_mutex_lock(&ownLock);
    const int found = findOwn(entry->st_dev, entry->st_ino) >= 0;
    pthread_mutex_unlock(&ownLock);
    return found;
}

static void forgetOwn(const struct stat* gone) {
    pthread_mutex_lock(&ownLock);
    const long at = findOwn(gone->st_dev, gone->st_ino);
    if (at >= 0) own[at] = own[--ownCount];
    pthread_mutex_unlock(&ownLock);
}

// ---- Where ----

static int hasComponent(const char* path, const char* name) {
    const size_t length = strlen(name);
    for (const char* at = strstr(path, name); at; at = strstr(at + 1, name))
        if ((at == path || at[-1] == '/') && (at[length] == '\0' || at[length] == '/')) return 1;
    return 0;
}

// Writes the absolute form of `path` (relative to `folder`) into `full`; answers whether it names a
// person's item. An absolute path without either name is answered without a system call.
static int isPersons(int folder, const char* path, char* full, size_t size) {
    if (!path) return 0;
    if (path[0] == '/') {
        snprintf(full, size, "%s", path);
    } else {
        char base[PATH_MAX] = "";
        if (folder == AT_FDCWD) {
            if (!getcwd(base, sizeof base)) return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
            const ssize_t length = readlink(link, base, sizeof base - 1);
            if (length < 0) return 0;
            base[length] = '\0';
        }
        snprintf(full, size, "%s/%s", base, path);
    }
    return hasComponent(full, "Documents") || hasComponent(full, "PhotoLibrary");
}

// Only the program and the test programs are watched: a tool a test runs to make its fixtures (zip,
// a shell) is another program.
static int watched = 1;

__attribute__((constructor)) static void chooseWatched(void) {
    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length < 0) return;
    program[length] = '\0';
    const char* name = strrchr(program, '/') ? strrchr(program, '/') + 1 : program;
    const size_t size = strlen(name);
    watched = strcmp(name, "velt-files") == 0 || (size > 6 && strcmp(name + size - 6, "_tests") == 0);
}

static int exempt(const char* path) {
    return !watched || otherProgram > 0 || (gateOpenFor && path && strcmp(gateOpenFor, path) == 0);
}

// ---- The failure ----

typedef void (*StackPrinter)(void);

// Answers whether the call may go on (only while expecting: counted, then refused).
// Whether this run asked for the check (VELT_REMOVAL_CHECK=1); the self-test asks by expecting.
static int switchedOn(void) {
    const char* on = getenv("VELT_REMOVAL_CHECK");
    return on && strcmp(on, "1") == 0;
}

static int fail(const char* call, const char* path) {
    if (!expecting && !switchedOn()) return 1;
    __atomic_add_fetch(&violations, 1, __ATOMIC_SEQ_CST);
    if (expecting) return 0;
    fprintf(stderr, "\nremoval check: %s(\"%s\") destroys a person's item outside the removal gate\n", call, path);
    const char* report = getenv("VELT_REMOVAL_REPORT");
    if (report && *report) {
        const int file = NEXT(int (*)(const char*, int, ...), "open")(report, O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (file >= 0) {
            void* frames[32];
            dprintf(file, "%s %s (process %d)\n", call, path, (int)getpid());
            backtrace_symbols_fd(frames, backtrace(frames, 32), file);
            close(file);
        }
    }
    // A sanitizer's runtime names the callers by file and line; without one, by symbol.
    const StackPrinter printStack = (StackPrinter)dlsym(RTLD_DEFAULT, "__sanitizer_print_stack_trace");
    if (printStack) {
        printStack();
    } else {
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
    }
    // A survey of a whole run (VELT_REMOVAL_CHECK_CONTINUE) lets the call go on and reports the next.
    if (getenv("VELT_REMOVAL_CHECK_CONTINUE")) return 1;
    abort();
}

// Whether destroying the entry `entry` (at `full`, named `path` by the caller) by `call` is allowed;
// fails the test otherwise.
static int mayDestroy(const char* call, const char* path, const char* full, const struct stat* entry) {
    if (exempt(path) || isOwn(entry)) return 1;
    if (!S_ISDIR(entry->st_mode) && entry->st_nlink > 1) return 1;
    return fail(call, full);
}

// An empty folder, or one that can't be read (whose removal then fails by itself).
static int holdsNothing(const char* full) {
    DIR* folder = opendir(full);
    if (!folder) return 1;
    int entries = 0;
    for (struct dirent* entry; entries <= 2 && (entry = readdir(folder));) ++entries;
    closedir(folder);
    return entries <= 2;
}

// Before a removal of `path` (relative to `folder`): answers whether to go on.
static int beforeRemoval(const char* call, int folder, const char* path, int isFolder, struct stat* gone, int* known) {
    char full[PATH_MAX];
    *known = 0;
    if (!isPersons(folder, path, full, sizeof full) || fstatat(AT_FDCWD, full, gone, AT_SYMLINK_NOFOLLOW) != 0) return 1;
    *known = 1;
    if (isFolder < 0) isFolder = S_ISDIR(gone->st_mode);
    if (isFolder && !holdsNothing(full)) return 1;  // refused by the system
    return mayDestroy(call, path, full, gone);
}

static int refused(void) {
    errno = EPERM;
    return -1;
}

static int afterRemoval(int result, const struct stat* gone, int known) {
    const int saved = errno;
    if (result == 0 && known) forgetOwn(gone);
    errno = saved;
    return result;
}

// ---- Removals ----

EXPORT int unlink(const char* path) {
    struct stat gone;
    int known;
    if (!beforeRemoval("unlink", AT_FDCWD, path, 0, &gone, &known)) return refused();
    return afterRemoval(NEXT(int (*)(const char*), "unlink")(path), &gone, known);
}

EXPORT int rmdir(const char* path) {
    struct stat gone;
    int known;
    if (!beforeRemoval("rmdir", AT_FDCWD, path, 1, &gone, &known)) return refused();
    return afterRemoval(NEXT(int (*)(const char*), "rmdir")(path), &gone, known);
}

EXPORT int remove(const char* path) {
    struct stat gone;
    int known;
    if (!beforeRemoval("remove", AT_FDCWD, path, -1, &gone, &known)) return refused();
    return afterRemoval(NEXT(int (*)(const char*), "remove")(path), &gone, known);
}

EXPORT int unlinkat(int folder, const char* path, int flags) {
    struct stat gone;
    int known;
    if (!beforeRemoval("unlinkat", folder, path, (flags & AT_REMOVEDIR) != 0, &gone, &known)) return refused();
    return afterRemoval(NEXT(int (*)(int, const char*, int), "unlinkat")(folder, path, flags), &gone, known);
}

// ---- Renames ----

// Before a rename onto `to`: answers whether to go on. A rename that refuses a taken name destroys
// nothing; one over an existing entry (an exchange included) destroys what had the name.
static int beforeRename(const char* call, int fromFolder, const char* from, int toFolder, const char* to,
                        unsigned int flags, struct stat* replaced, int* known) {
    char full[PATH_MAX], fullFrom[PATH_MAX];
    struct stat moved;
    *known = 0;
    if ((flags & RENAME_NOREPLACE) || !isPersons(toFolder, to, full, sizeof full) ||
        fstatat(AT_FDCWD, full, replaced, AT_SYMLINK_NOFOLLOW) != 0)
        return 1;
    *known = 1;
    // Onto itself (a name of the same item): nothing goes.
    isPersons(fromFolder, from, fullFrom, sizeof fullFrom);
    if (fstatat(AT_FDCWD, fullFrom, &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_dev == replaced->st_dev &&
        moved.st_ino == replaced->st_ino)
        return 1;
    if (S_ISDIR(replaced->st_mode) && !holdsNothing(full)) return 1;  // refused by the system
    return mayDestroy(call, to, full, replaced);
}

static int afterRename(int result, const struct stat* replaced, int known, unsigned int flags) {
    if (!(flags & RENAME_EXCHANGE)) return afterRemoval(result, replaced, known);
    return result;
}

EXPORT int rename(const char* from, const char* to) {
    struct stat replaced;
    int known;
    if (!beforeRename("rename", AT_FDCWD, from, AT_FDCWD, to, 0, &replaced, &known)) return refused();
    return afterRename(NEXT(int (*)(const char*, const char*), "rename")(from, to), &replaced, known, 0);
}

EXPORT int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    struct stat replaced;
    int known;
    if (!beforeRename("renameat", fromFolder, from, toFolder, to, 0, &replaced, &known)) return refused();
    return afterRename(NEXT(int (*)(int, const char*, int, const char*), "renameat")(fromFolder, from, toFolder, to),
                       &replaced, known, 0);
}

EXPORT int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    struct stat replaced;
    int known;
    if (!beforeRename("renameat2", fromFolder, from, toFolder, to, flags, &replaced, &known)) return refused();
    return afterRename(NEXT(int (*)(int, const char*, int, const char*, unsigned int), "renameat2")(
                           fromFolder, from, toFolder, to, flags),
                       &replaced, known, flags);
}

// ---- Opens, truncations ----

// Before an open of `path` with `flags`: answers whether to go on; `owns` says whether a file the
// open makes is known as this process's own.
static int beforeOpen(const char* call, int folder, const char* path, int flags, int* owns) {
    char full[PATH_MAX];
    struct stat entry;
    const int watched = isPersons(folder, path, full, sizeof full);
    const int makesNew = ((flags & O_CREAT) && (flags & O_EXCL)) || (flags & O_TMPFILE) == O_TMPFILE;
    *owns = watched && makesNew && otherProgram == 0;
    if (!watched || fstatat(AT_FDCWD, full, &entry, 0) != 0) return 1;
    const int writes = (flags & O_ACCMODE) != O_RDONLY;
    if (!S_ISREG(entry.st_mode) || entry.st_size == 0 || !(writes || (flags & O_TRUNC))) return 1;
    if ((flags & O_APPEND) && !(flags & O_TRUNC)) return 1;  // what was there stays
    return mayDestroy(call, path, full, &entry);
}

static int afterOpen(int file, int owns) {
    const int saved = errno;
    struct stat made;
    if (file >= 0 && owns && fstat(file, &made) == 0) addOwn(&made);
    errno = saved;
    return file;
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

#define OPEN_BODY(call, folderArgument, ...)                                 \
    int owns;                                                                \
    va_list arguments;                                                       \
    va_start(arguments, flags);                                              \
    const mode_t mode = modeOf(flags, arguments);                            \
    va_end(arguments);                                                       \
    if (!beforeOpen(call, folderArgument, path, flags, &owns)) return refused(); \
    return afterOpen(__VA_ARGS__, owns)

EXPORT int open(const char* path, int flags, ...) {
    OPEN_BODY("open", AT_FDCWD, NEXT(int (*)(const char*, int, ...), "open")(path, flags, mode));
}

EXPORT int open64(const char* path, int flags, ...) {
    OPEN_BODY("open", AT_FDCWD, NEXT(int (*)(const char*, int, ...), "open64")(path, flags, mode));
}

EXPORT int openat(int folder, const char* path, int flags, ...) {
    OPEN_BODY("openat", folder, NEXT(int (*)(int, const char*, int, ...), "openat")(folder, path, flags, mode));
}

EXPORT int openat64(int folder, const char* path, int flags, ...) {
    OPEN_BODY("openat", folder, NEXT(int (*)(int, const char*, int, ...), "openat64")(folder, path, flags, mode));
}

EXPORT int creat(const char* path, mode_t mode) {
    int owns;
    if (!beforeOpen("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, &owns)) return refused();
    return afterOpen(NEXT(int (*)(const char*, mode_t), "creat")(path, mode), owns);
}

EXPORT int creat64(const char* path, mode_t mode) {
    int owns;
    if (!beforeOpen("creat", AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, &owns)) return refused();
    return afterOpen(NEXT(int (*)(const char*, mode_t), "creat64")(path, mode), owns);
}

// The open flags of a stdio mode: "w" empties, "a" appends, "+" writes too, "x" makes a new file.
static int flagsOfMode(const char* mode) {
    const int plus = strchr(mode, '+') != NULL;
    const int fresh = strchr(mode, 'x') != NULL ? O_EXCL : 0;
    switch (mode[0]) {
    case 'w': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | fresh;
    case 'a': return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | fresh;
    default: return plus ? O_RDWR : O_RDONLY;
    }
}

static FILE* afterFopen(FILE* stream, int owns) {
    if (stream) afterOpen(fileno(stream), owns);
    return stream;
}

#define FOPEN_BODY(call, ...)                                                          \
    int owns;                                                                          \
    if (!beforeOpen(call, AT_FDCWD, path, flagsOfMode(mode), &owns)) return errno = EPERM, NULL; \
    return afterFopen(__VA_ARGS__, owns)

EXPORT FILE* fopen(const char* path, const char* mode) {
    FOPEN_BODY("fopen", NEXT(FILE * (*)(const char*, const char*), "fopen")(path, mode));
}

EXPORT FILE* fopen64(const char* path, const char* mode) {
    FOPEN_BODY("fopen", NEXT(FILE * (*)(const char*, const char*), "fopen64")(path, mode));
}

EXPORT FILE* freopen(const char* path, const char* mode, FILE* stream) {
    FOPEN_BODY("freopen", NEXT(FILE * (*)(const char*, const char*, FILE*), "freopen")(path, mode, stream));
}

EXPORT FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    FOPEN_BODY("freopen", NEXT(FILE * (*)(const char*, const char*, FILE*), "freopen64")(path, mode, stream));
}

// A truncation that shortens the file `entry` (at `full`, named `path` by the caller).
static int mayShorten(const char* call, const char* path, const char* full, const struct stat* entry, off_t length) {
    if (!S_ISREG(entry->st_mode) || entry->st_size <= length) return 1;
    return mayDestroy(call, path, full, entry);
}

EXPORT int truncate(const char* path, off_t length) {
    char full[PATH_MAX];
    struct stat entry;
    if (isPersons(AT_FDCWD, path, full, sizeof full) && stat(full, &entry) == 0 &&
        !mayShorten("truncate", path, full, &entry, length))
        return refused();
    return NEXT(int (*)(const char*, off_t), "truncate")(path, length);
}

EXPORT int truncate64(const char* path, off_t length) {
    char full[PATH_MAX];
    struct stat entry;
    if (isPersons(AT_FDCWD, path, full, sizeof full) && stat(full, &entry) == 0 &&
        !mayShorten("truncate", path, full, &entry, length))
        return refused();
    return NEXT(int (*)(const char*, off_t), "truncate64")(path, length);
}

// The path an open descriptor names, when it names a person's item.
static int personsFile(int file, char* full, size_t size, struct stat* entry) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", file);
    const ssize_t length = readlink(link, full, size - 1);
    if (length < 0) return 0;
    full[length] = '\0';
    return (hasComponent(full, "Documents") || hasComponent(full, "PhotoLibrary")) && fstat(file, entry) == 0;
}

EXPORT int ftruncate(int file, off_t length) {
    char full[PATH_MAX];
    struct stat entry;
    if (personsFile(file, full, sizeof full, &entry) && !mayShorten("ftruncate", full, full, &entry, length))
        return refused();
    return NEXT(int (*)(int, off_t), "ftruncate")(file, length);
}

EXPORT int ftruncate64(int file, off_t length) {
    char full[PATH_MAX];
    struct stat entry;
    if (personsFile(file, full, sizeof full, &entry) && !mayShorten("ftruncate", full, full, &entry, length))
        return refused();
    return NEXT(int (*)(int, off_t), "ftruncate64")(file, length);
}

// ---- What this process makes ----

static void madeAt(int result, int folder, const char* path) {
    const int saved = errno;
    char full[PATH_MAX];
    struct stat made;
    if (result == 0 && otherProgram == 0 && isPersons(folder, path, full, sizeof full) &&
        fstatat(AT_FDCWD, full, &made, AT_SYMLINK_NOFOLLOW) == 0)
        addOwn(&made);
    errno = saved;
}

static int madeFile(int file, const char* path) {
    const int saved = errno;
    char full[PATH_MAX];
    struct stat made;
    if (file >= 0 && otherProgram == 0 && isPersons(AT_FDCWD, path, full, sizeof full) && fstat(file, &made) == 0)
        addOwn(&made);
    errno = saved;
    return file;
}

EXPORT int mkdir(const char* path, mode_t mode) {
    const int result = NEXT(int (*)(const char*, mode_t), "mkdir")(path, mode);
    madeAt(result, AT_FDCWD, path);
    return result;
}

EXPORT int mkdirat(int folder, const char* path, mode_t mode) {
    const int result = NEXT(int (*)(int, const char*, mode_t), "mkdirat")(folder, path, mode);
    madeAt(result, folder, path);
    return result;
}

EXPORT char* mkdtemp(char* pattern) {
    char* made = NEXT(char* (*)(char*), "mkdtemp")(pattern);
    if (made) madeAt(0, AT_FDCWD, made);
    return made;
}

EXPORT int mkstemp(char* pattern) { return madeFile(NEXT(int (*)(char*), "mkstemp")(pattern), pattern); }
EXPORT int mkstemp64(char* pattern) { return madeFile(NEXT(int (*)(char*), "mkstemp64")(pattern), pattern); }

EXPORT int mkostemp(char* pattern, int flags) {
    return madeFile(NEXT(int (*)(char*, int), "mkostemp")(pattern, flags), pattern);
}

EXPORT int mkstemps(char* pattern, int suffix) {
    return madeFile(NEXT(int (*)(char*, int), "mkstemps")(pattern, suffix), pattern);
}

EXPORT int mkostemps(char* pattern, int suffix, int flags) {
    return madeFile(NEXT(int (*)(char*, int, int), "mkostemps")(pattern, suffix, flags), pattern);
}
