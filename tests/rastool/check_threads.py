#!/usr/bin/env python3
"""One thread facility and one lock in rastool: threads are started only by
sys/workers.cpp, through the standard library, and every lock is a std::mutex
(sys/workers.h calls it Lock).

    check_threads.py HOST_RASTOOL_FOLDER
"""
import re
import sys
from pathlib import Path

# What starts a thread, wherever it is written.
THREAD_STARTS = re.compile(r"\bstd::(thread|jthread|async)\b|\bpthread_create\b|\b_beginthread(ex)?\b|"
                           r"\bCreateThread\b|\bCreateRemoteThread\b")
# A lock of the system's own rather than the standard library's.
OTHER_LOCKS = re.compile(r"\bpthread_mutex_\w+|\bpthread_rwlock_\w+|\bCRITICAL_SECTION\b|\bSRWLOCK\b|"
                         r"\bInitializeCriticalSection\w*|\bCreateMutex\w*")
STANDARD_THREADS = re.compile(r"\bstd::thread\b")


def code_of(path):
    """The text without comments, so that a sentence about threads is no thread."""
    text = path.read_text(encoding="utf-8")
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def main():
    root = Path(sys.argv[1])
    workers = root / "sys" / "workers.cpp"
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        code = code_of(path)
        name = path.relative_to(root)
        for found in THREAD_STARTS.finditer(code):
            if path != workers or not STANDARD_THREADS.fullmatch(found.group(0)):
                faults.append("%s starts a thread with %s" % (name, found.group(0)))
        for found in OTHER_LOCKS.finditer(code):
            faults.append("%s locks with %s instead of Lock (sys/workers.h)" % (name, found.group(0)))
    if not STANDARD_THREADS.search(code_of(workers)):
        faults.append("sys/workers.cpp starts no std::thread")
    for fault in faults:
        print(fault)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
