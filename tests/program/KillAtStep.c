// Loaded before the program under test (LD_PRELOAD), it counts the steps by which the program renames
// or removes an item below VELT_STEPS_UNDER (a rename, renameat2, unlink or rmdir naming a path there),
// appends each to VELT_STEP_LOG when that is set, and kills the program outright (SIGKILL) instead of
// taking step number VELT_KILL_AT_STEP, as a power cut would at that moment.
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
