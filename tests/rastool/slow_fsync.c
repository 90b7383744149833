/* Preloaded into rastool by rastool_durability_test.py: each fsync first
 * waits 20 ms, so that written files pile up waiting for
 * their syncs, in a process that is not traced (strace's stops would keep
 * SIGSTOP from holding all of its threads still while the test counts its
 * files). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <time.h>

int fsync(int fd) {
    struct timespec wait = {0, 20 * 1000 * 1000};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real != NULL ? real(fd) : -1;
}
