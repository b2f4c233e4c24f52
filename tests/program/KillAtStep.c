// Loaded before the program under test (LD_PRELOAD), it counts the steps by which the program renames
// or removes an item below VELT_STEPS_UNDER (a rename, renameat2, unlink or rmdir naming a path there),
// appends each to VELT_STEP_LOG when that is set, and kills the program outright (SIGKILL) instead of
// taking step number VELT_KILL_AT_STEP, as a power cut would at that moment. Apart from those steps it
// counts the files that take a name below VELT_STEPS_UNDER by a link (an unzip's written file does),
// and kills the program right after file number VELT_KILL_AT_FILE took its name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int isUnder(const char* path) {
    const char* under = getenv("VELT_STEPS_UNDER");
    return under && *under && path && strncmp(path, under, strlen(under)) == 0;
}

// Called before each step on `from` (and `to`): logs it, and kills the program at the step chosen.
static void step(const char* what, const char* from, const char* to) {
    static int steps;
    if (!isUnder(from) && !isUnder(to)) return;
    ++steps;
    const char* log = getenv("VELT_STEP_LOG");
    if (log && *log) {
        FILE* file = fopen(log, "a");
        if (file) {
            fprintf(file, "%d %s %s%s%s\n", steps, what, from, to ? " -> " : "", to ? to : "");
            fclose(file);
        }
    }
    const char* killAt = getenv("VELT_KILL_AT_STEP");
    if (killAt && atoi(killAt) == steps) raise(SIGKILL);
}

// Called once a file was linked in as `name` of the folder open as `folder`: kills the program right
// after the file chosen took its name. The folder's path is read from the descriptor, as the program
// names it by that alone. The unzip's workers link files on several threads at once.
static void fileLinked(int folder, const char* name) {
    const char* killAt = getenv("VELT_KILL_AT_FILE");
    if (!killAt || !*killAt) return;
    char path[4096] = "";
    if (name[0] == '/') {
        snprintf(path, sizeof path, "%s", name);
    } else {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t length = folder == AT_FDCWD ? -1 : readlink(link, path, sizeof path - 1);
        if (length < 0) return;
        snprintf(path + length, sizeof path - (size_t)length, "/%s", name);
    }
    if (!isUnder(path)) return;
    static int files;
    if (atoi(killAt) == __atomic_add_fetch(&files, 1, __ATOMIC_SEQ_CST)) raise(SIGKILL);
}

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    step("rename", from, to);
    return NEXT(int (*)(int, const char*, int, const char*, unsigned int), "renameat2")(fromFolder, from, toFolder, to, flags);
}

int rename(const char* from, const char* to) {
    step("rename", from, to);
    return NEXT(int (*)(const char*, const char*), "rename")(from, to);
}

int unlink(const char* path) {
    step("unlink", path, NULL);
    return NEXT(int (*)(const char*), "unlink")(path);
}

int rmdir(const char* path) {
    step("rmdir", path, NULL);
    return NEXT(int (*)(const char*), "rmdir")(path);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    const int linked = NEXT(int (*)(int, const char*, int, const char*, int), "linkat")(fromFolder, from, toFolder, to, flags);
    if (linked == 0) fileLinked(toFolder, to);
    return linked;
}
