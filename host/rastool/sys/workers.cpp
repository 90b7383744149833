/*
 * Runs one function on several threads at once and provides a mutex, over Win32 or pthread calls.
 * runOnThreads passes each new thread a pointer to the caller's function, runs it on the calling
 * thread too, and waits for the rest. Work is not divided here: the function must share it out
 * itself.
 */
#include "host/rastool/sys/workers.h"

#include <vector>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace {
#if defined(_WIN32)
// _beginthreadex requires __stdcall for its start function.
unsigned __stdcall threadStart(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}
#else
void* threadStart(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}
#endif
}  // namespace

struct Lock::Mutex {
#if defined(_WIN32)
    CRITICAL_SECTION section;
#else
    pthread_mutex_t mutex;
#endif
};

unsigned processorCount() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
#else
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1;
#endif
}

void runOnThreads(unsigned count, const std::function<void()>& work) {
    // The const is dropped only to fit the void* parameter; threadStart puts it back before the
    // call.
    void* argument = const_cast<std::function<void()>*>(&work);
#if defined(_WIN32)
    std::vector<HANDLE> threads;
    for (unsigned i = 1; i < count; ++i) {
        const uintptr_t thread = _beginthreadex(nullptr, 0, threadStart, argument, 0, nullptr);
        if (thread != 0)
            threads.push_back(reinterpret_cast<HANDLE>(thread));
    }
    work();
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
#else
    std::vector<pthread_t> threads;
    // Counts from 1 because the calling thread is one of the count: 4 starts three threads, while
    // 0 or 1 starts none and still runs work once.
    for (unsigned i = 1; i < count; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, threadStart, argument) == 0)
            threads.push_back(thread);
    }
    work();
    // The threads use the caller's function object by address, so returning before they end could
    // leave them with a dead one.
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
#endif
}

Lock::Lock() : mutex_(new Mutex) {
#if defined(_WIN32)
    InitializeCriticalSection(&mutex_->section);
#else
    pthread_mutex_init(&mutex_->mutex, nullptr);
#endif
}

Lock::~Lock() {
#if defined(_WIN32)
    DeleteCriticalSection(&mutex_->section);
#else
    pthread_mutex_destroy(&mutex_->mutex);
#endif
    delete mutex_;
}

// Do not acquire twice on one thread: a critical section allows it, but a default pthread mutex
// may block for ever.
void Lock::acquire() {
#if defined(_WIN32)
    EnterCriticalSection(&mutex_->section);
#else
    pthread_mutex_lock(&mutex_->mutex);
#endif
}

void Lock::release() {
#if defined(_WIN32)
    LeaveCriticalSection(&mutex_->section);
#else
    pthread_mutex_unlock(&mutex_->mutex);
#endif
}
