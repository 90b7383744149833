"""Runs every command of the package's documents as written, from an
unpacked package.

    python3 doc_commands.py ROOT PLATFORM KIT WORK

ROOT is a copy of the unpacked package that the commands may write into,
PLATFORM linux-i386 or win32, KIT tests/package/kit (the host and kernel the
commands build, copied into ROOT as myhost.c, mykernel.c and kit_kernel.h),
WORK a scratch folder.

Commands are taken from the files themselves:
  - README.md and docs/hosting.md: every fenced block whose info string is
    "sh PLATFORMS" (PLATFORMS: linux, win32 or any) runs with bash -e in ROOT
    on those platforms; a "cmake project" block is the body of a project's
    CMakeLists.txt, configured with the package's toolchain file and
    CMAKE_PREFIX_PATH=ROOT, built, and its myhost run (under wine on Win32).
    A block of sh or cmake without them is an error: a document's command
    that no test runs.
  - examples/CMakeLists.txt: the command lines of its first comment
    ("#   cmake ...", "#   ctest ..."), in ROOT; one that names the Linux
    toolchain runs on Linux, the MinGW one on Win32, the others on both.
The only placeholders are SUNRAS (ROOT) and PICTURE.ppm (a small picture).
Prints one line a command; exits 1 when any fails or none ran.
"""
import os
import re
import shutil
import subprocess
import sys

root, platform, kit, work = sys.argv[1:5]
platform_word = "win32" if platform == "win32" else "linux"
toolchain = os.path.join(root, "toolchains", "mingw-i686.cmake" if platform == "win32" else "linux-i386.cmake")
failures = []
ran = 0


def fill(text):
    return text.replace("SUNRAS", root).replace("PICTURE.ppm", os.path.join(work, "picture.ppm"))


def run(where, command, cwd):
    global ran
    ran += 1
    done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", fill(command)], cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    first = command.strip().splitlines()[0]
    if done.returncode != 0:
        failures.append(where)
        print(f"FAIL: {where}: {first} ... (exit {done.returncode})\n{done.stdout[-3000:]}")
    else:
        print(f"ok: {where}: {first}")
    return done


def fenced_blocks(path):
    """(line, info, text) of every fenced block."""
    blocks, info, start, body = [], None, 0, []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            stripped = line.strip()
            if info is None and stripped.startswith("```"):
                info, start, body = stripped[3:].strip(), number, []
            elif info is not None and stripped == "```":
                blocks.append((start, info, "".join(body)))
                info = None
            elif info is not None:
                body.append(line)
    return blocks


def project(where, body):
    global ran
    folder = os.path.join(work, "project-%d" % ran)
    os.makedirs(folder)
    for name, target in (("doc_host.c", "myhost.c"), ("kit_kernel.c", "mykernel.c"), ("kit_kernel.h", "kit_kernel.h")):
        shutil.copy(os.path.join(kit, name), os.path.join(folder, target))
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as out:
        out.write("cmake_minimum_required(VERSION 3.16)\nproject(myhost C)\n" + fill(body))
    build = os.path.join(folder, "build")
    program = "wine build/myhost.exe" if platform == "win32" else "build/myhost"
    done = run(where, f'cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="{toolchain}" -DCMAKE_PREFIX_PATH="{root}"'
               f" && cmake --build build && {program}", folder)
    if done.returncode == 0 and "myhost: loaded 3 x 2" not in done.stdout:
        failures.append(where)
        print(f"FAIL: {where}: myhost did not load its file\n{done.stdout[-2000:]}")


# The picture and the host the commands build.
os.makedirs(work, exist_ok=True)
with open(os.path.join(work, "picture.ppm"), "wb") as out:
    out.write(b"P6\n3 2\n255\n" + bytes(range(1, 19)))
for name, target in (("doc_host.c", "myhost.c"), ("kit_kernel.c", "mykernel.c"), ("kit_kernel.h", "kit_kernel.h")):
    shutil.copy(os.path.join(kit, name), os.path.join(root, target))

for document in ("README.md", "docs/hosting.md"):
    for line, info, text in fenced_blocks(os.path.join(root, document)):
        words = info.split()
        if not words or words[0] not in ("sh", "cmake", "bash", "shell", "console"):
            continue
        where = f"{document}:{line}"
        if words[0] == "cmake" and words[1:] == ["project"]:
            project(where, text)
        elif words[0] == "sh" and len(words) == 2 and words[1] in ("linux", "win32", "any"):
            if words[1] in (platform_word, "any"):
                done = run(where, text, root)
                if done.returncode == 0 and "myhost" in text and "myhost: loaded 3 x 2" not in done.stdout:
                    failures.append(where)
                    print(f"FAIL: {where}: myhost did not load its file\n{done.stdout[-2000:]}")
        else:
            failures.append(where)
            print(f"FAIL: {where}: a block of commands marked '{info}', which no test runs")

with open(os.path.join(root, "examples", "CMakeLists.txt"), encoding="utf-8") as lines:
    for number, line in enumerate(lines, 1):
        if not line.startswith("#"):
            break
        match = re.match(r"#\s+((?:cmake|ctest) .*)$", line)
        if not match:
            continue
        command = re.sub(r"\s+#.*$", "", match.group(1))
        if ("linux-i386" in command and platform == "win32") or ("mingw-i686" in command and platform != "win32"):
            continue
        run(f"examples/CMakeLists.txt:{number}", command, root)

print(f"documented commands run: {ran}, failing: {len(failures)}")
sys.exit(1 if failures or ran == 0 else 0)
