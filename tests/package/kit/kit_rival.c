/* A library that defines a hostRead of its own, for another purpose: put
 * into a process's global scope before the kernel, it takes the module's
 * calls (docs/hosting.md, one kernel per process). */
#include "sunras.h"

int32_t SUNRAS_CALL hostRead(int32_t handle, void* buffer, uint32_t count) {
    (void)handle;
    (void)buffer;
    (void)count;
    return -1;
}
