// Loaded before the program under test (LD_PRELOAD), it makes every statx answer as a file system
// that keeps no birth times does (NFS, sshfs, some FUSE file systems, older kernels).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* info) {
    typedef int (*Statx)(int, const char*, int, unsigned int, struct statx*);
    static Statx system_statx;
    if (!system_statx) system_statx = (Statx)dlsym(RTLD_NEXT, "statx");
    const int answer = system_statx(folder, path, flags, mask, info);
    if (answer == 0) {
        info->stx_mask &= ~(unsigned int)STATX_BTIME;
        memset(&info->stx_btime, 0, sizeof info->stx_btime);
    }
    return answer;
}
