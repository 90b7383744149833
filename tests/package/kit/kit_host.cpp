// A C++ host built from the unpacked package (find_package(sunras), target
// sunras::headers; pkg-config --cflags), as C++98: it loads its kernel
// library and the module at run time and reaches both only through the
// header's pointer types, the services on Win32 by their ordinals.
//
//   kit_host_cpp MODULE KERNEL FOLDER [RIVAL | --throw]
//
// Saves a 3 x 2 picture at 24 bits, identifies and loads it back, and reads
// the module's version as a host does at run time (Win32: the version
// resource; Linux: the soname); exit status 0 when the pixels come back and
// the version is the header's. With RIVAL (Linux), a library that defines
// hostRead of its own is put into the global scope before the kernel: it
// takes the module's calls, and fltInfo fails (one kernel per process).
// With --throw, the row function throws a C++ exception through fltLoad: on
// Linux the host catches it and the module's file and blocks are never
// released (exit status 0 when so); on Win32 the process ends.
#include <cstdio>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include "kit_kernel.h"
#include "sunras.h"

namespace {
struct Entries {
    void* module;
    FltInfoFunction info;
    FltLoadFunction load;
    FltSaveFunction save;
    HostOpenFunction open;
    HostCloseFunction close;
    KitKernelWatch*(SUNRAS_CALL* watch)();
};

// An object pointer from the loader copied into a function pointer.
template <typename Function>
bool take(void* found, Function* function) {
    // C++98 promises no cast between object and function pointers, so the bytes are copied. This
    // relies on both kinds having the same size. A null found is still stored, and the false
    // result ends the caller's && chain.
    std::memcpy(function, &found, sizeof *function);
    return found != 0;
}

#if defined(_WIN32)
// The name may be an ordinal packed by MAKEINTRESOURCEA, so it must not be read or printed as a
// string. The FARPROC becomes a void* so that take serves both platforms.
void* procedure(HMODULE library, const char* nameOrOrdinal) {
    FARPROC found = GetProcAddress(library, nameOrOrdinal);
    void* object = 0;
    std::memcpy(&object, &found, sizeof object);
    return object;
}

bool loadBoth(const char* module, const char* kernel, Entries* entries) {
    // The kernel first: the module then binds to the hostkernel.dll already
    // loaded.
    HMODULE kernelLibrary = LoadLibraryA(kernel);
    HMODULE moduleLibrary = kernelLibrary != 0 ? LoadLibraryA(module) : 0;
    if (moduleLibrary == 0)
        return false;
    entries->module = moduleLibrary;
    return take(procedure(moduleLibrary, "fltInfo"), &entries->info) &&
           take(procedure(moduleLibrary, MAKEINTRESOURCEA(SUNRAS_ORDINAL_FLT_LOAD)), &entries->load) &&
           take(procedure(moduleLibrary, "fltSave"), &entries->save) &&
           take(procedure(kernelLibrary, MAKEINTRESOURCEA(SUNRAS_ORDINAL_HOST_OPEN)), &entries->open) &&
           take(procedure(kernelLibrary, MAKEINTRESOURCEA(SUNRAS_ORDINAL_HOST_CLOSE)), &entries->close) &&
           take(procedure(kernelLibrary, MAKEINTRESOURCEA(3)), &entries->watch) &&
           procedure(kernelLibrary, "kitKernelSetReadLimit") != 0;
}
#else
bool loadBoth(const char* module, const char* kernel, Entries* entries) {
    // The kernel in the global scope first, where the module's services resolve.
    void* kernelLibrary = dlopen(kernel, RTLD_NOW | RTLD_GLOBAL);
    void* moduleLibrary = kernelLibrary != 0 ? dlopen(module, RTLD_NOW) : 0;
    if (moduleLibrary == 0) {
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    entries->module = moduleLibrary;
    return take(dlsym(moduleLibrary, "fltInfo"), &entries->info) &&
           take(dlsym(moduleLibrary, "fltLoad"), &entries->load) &&
           take(dlsym(moduleLibrary, "fltSave"), &entries->save) &&
           take(dlsym(kernelLibrary, "hostOpen"), &entries->open) &&
           take(dlsym(kernelLibrary, "hostClose"), &entries->close) &&
           take(dlsym(kernelLibrary, "kitKernelWatch"), &entries->watch);
}
#endif

#if defined(_WIN32)
// The fixed file version of the module's version resource, "major.minor.patch".
std::string moduleVersion(const char* module, void*) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(module, &ignored);
    if (size == 0)
        return "no version resource";
    std::string block(size, '\0');
    void* found = 0;
    UINT length = 0;
    if (!GetFileVersionInfoA(module, 0, size, &block[0]) || !VerQueryValueA(&block[0], "\\", &found, &length) ||
        found == 0 || length < sizeof(VS_FIXEDFILEINFO))
        return "no fixed file version";
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
    char text[64];
    std::sprintf(text, "%u.%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                 static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                 static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)));
    return text;
}
#else
// The soname of the loaded module, from the DT_SONAME entry of its dynamic
// section: its number is the major version.
std::string moduleVersion(const char*, void* module) {
    struct link_map* map = 0;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == 0)
        return "no link map";
    const char* strings = 0;
    ElfW(Xword) soname = 0;
    bool hasSoname = false;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_STRTAB)
            strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
        if (entry->d_tag == DT_SONAME) {
            soname = entry->d_un.d_val;
            hasSoname = true;
        }
    }
    return strings != 0 && hasSoname ? std::string(strings + soname) : std::string("no soname");
}
#endif

// The source: 3 x 2 at 24 bits, blue first, rows of 10 bytes.
const uint8_t kRows[2][10] = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};

// A row is 3 pixels x 3 bytes = 9, padded to 10.
struct Job {
    BitmapDesc converted;
    uint8_t row[10];
    uint8_t loaded[2][10];
    // Counts accepted calls, not distinct rows: a row delivered twice makes 3 and fails the test
    // in main.
    int rows;
};

int32_t SUNRAS_CALL start(BitmapDesc* bitmap, BitmapDesc** convBitmap, int32_t, uint32_t*, uint8_t** rowData, int32_t,
                          uint32_t convParamA, uint32_t, PaletteBlock** palette) {
    Job* job = reinterpret_cast<Job*>(convParamA);
    // The converted picture keeps the source's shape, as the rows already have the depth asked
    // for. The pointers set below lead into the Job, which must therefore outlive the save.
    job->converted = *bitmap;
    *convBitmap = &job->converted;
    *rowData = job->row;
    *palette = 0;
    return 1;
}

int32_t SUNRAS_CALL row(BitmapDesc*, BitmapDesc* convBitmap, uint8_t* rowData, int32_t rowIndex, int32_t, uint32_t,
                        uint32_t, uint32_t, PaletteBlock*) {
    (void)convBitmap;
    // Only rows 0 and 1 exist; another index gets 0 before kRows is touched.
    if (rowIndex < 0 || rowIndex > 1)
        return 0;
    // Copies all 10 bytes, pad included, so rowData needs room for them.
    std::memcpy(rowData, kRows[rowIndex], sizeof kRows[rowIndex]);
    return HOST_CONTINUE;
}

// Has nothing to release: start handed out memory that belongs to the Job.
int32_t SUNRAS_CALL end(BitmapDesc*, BitmapDesc**, uint32_t*, uint8_t**, PaletteBlock**) { return 1; }

struct Thrown {
    int32_t rowIndex;
};

int32_t SUNRAS_CALL throwingRow(FileInfo*, BitmapDesc*, const uint8_t*, int32_t, int32_t rowIndex, int32_t, uint32_t) {
    Thrown thrown;
    thrown.rowIndex = rowIndex;
    throw thrown;
}

int32_t SUNRAS_CALL takeRow(FileInfo*, BitmapDesc*, const uint8_t* rowBuffer, int32_t, int32_t rowIndex, int32_t,
                            uint32_t userData) {
    Job* job = reinterpret_cast<Job*>(userData);
    if (rowIndex < 0 || rowIndex > 1)
        return 0;
    std::memcpy(job->loaded[rowIndex], rowBuffer, 9);
    ++job->rows;
    return HOST_CONTINUE;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: kit_host_cpp MODULE KERNEL FOLDER [RIVAL]\n");
        return 2;
    }
    const bool throwing = argc == 5 && std::strcmp(argv[4], "--throw") == 0;
#if !defined(_WIN32)
    if (argc == 5 && !throwing && dlopen(argv[4], RTLD_NOW | RTLD_GLOBAL) == 0) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
#endif
    Entries entries;
    std::memset(&entries, 0, sizeof entries);
    if (!loadBoth(argv[1], argv[2], &entries)) {
        std::fprintf(stderr, "cannot load %s with %s\n", argv[1], argv[2]);
        return 2;
    }
    const std::string path = std::string(argv[3]) + "/cpp24.ras";
    Job job;
    std::memset(&job, 0, sizeof job);
    BitmapDesc source;
    std::memset(&source, 0, sizeof source);
    source.width = 3;
    source.height = 2;
    source.bitsPerPixel = 24;
    source.rowOrder = ROW_ORDER_TOP_DOWN;

    SaveRequest save;
    std::memset(&save, 0, sizeof save);
    save.fileName = path.c_str();
    save.bitmap = &source;
    save.bitsPerPixel = 24;
    save.format = FORMAT_RASTER;
    save.convParamA = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&job));
    save.convertStart = start;
    save.convertEnd = end;
    save.convertRow = row;
    const int32_t saved = entries.save(&save);

    FileInfo info;
    std::memset(&info, 0, sizeof info);
    InfoRequest identify;
    std::memset(&identify, 0, sizeof identify);
    identify.file = entries.open(path.c_str(), OPEN_READ_ONLY_BINARY, PERMISSION_READ);
    identify.info = &info;
    const int32_t identified = identify.file >= 0 ? entries.info(&identify) : RESULT_OPEN_FAILED;
    if (identify.file >= 0)
        entries.close(identify.file);

    BitmapDesc loaded;
    std::memset(&loaded, 0, sizeof loaded);
    loaded.width = info.width;
    loaded.height = info.height;
    loaded.bitsPerPixel = info.bitsPerPixel;
    LoadRequest load;
    std::memset(&load, 0, sizeof load);
    load.fileName = path.c_str();
    load.bitmap = &loaded;
    load.rowCallback = takeRow;
    load.userData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&job));
    load.readBufferSize = 65536;
    load.info = &info;
    const int32_t result = identified == RESULT_OK ? entries.load(&load) : identified;

    if (throwing) {
        KitKernelWatch* watch = entries.watch();
        std::memset(watch, 0, sizeof *watch);
        load.rowCallback = throwingRow;
        bool caught = false;
        try {
            entries.load(&load);
        } catch (const Thrown&) {
            caught = true;
        }
        std::printf(
            "an exception from the row function through fltLoad: %s, %ld blocks and %ld handles never released\n",
            caught ? "caught by the host" : "not caught", static_cast<long>(watch->liveBlocks),
            static_cast<long>(watch->openHandles));
        return caught && watch->liveBlocks > 0 && watch->openHandles == 1 ? 0 : 1;
    }
    if (argc == 5) {
        std::printf(
            "a rival hostRead in the global scope before the kernel: "
            "fltInfo %ld%s\n",
            static_cast<long>(identified),
            identified == RESULT_READ_FAILED ? ", the rival takes the module's calls" : "");
        return identified == RESULT_READ_FAILED ? 0 : 1;
    }

    const std::string version = moduleVersion(argv[1], entries.module);
    char header[64];
#if defined(_WIN32)
    std::sprintf(header, "%d.%d.%d", SUNRAS_VERSION_MAJOR, SUNRAS_VERSION_MINOR, SUNRAS_VERSION_PATCH);
#else
    std::sprintf(header, "libsunras.so.%d", SUNRAS_VERSION_MAJOR);
#endif
    std::printf("the module's version at run time: %s (sunras.h: %s)\n", version.c_str(), header);

    const bool same =
        job.rows == 2 && std::memcmp(job.loaded[0], kRows[0], 9) == 0 && std::memcmp(job.loaded[1], kRows[1], 9) == 0;
    std::printf("C++%ld host: save %ld, info %ld (%ld x %ld x %ld), load %ld, %s\n", static_cast<long>(__cplusplus),
                static_cast<long>(saved), static_cast<long>(identified), static_cast<long>(info.width),
                static_cast<long>(info.height), static_cast<long>(info.bitsPerPixel), static_cast<long>(result),
                same ? "the pixels came back" : "OTHER PIXELS");
    return saved == RESULT_OK && result == RESULT_OK && same && version == header ? 0 : 1;
}
