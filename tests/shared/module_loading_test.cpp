// Loads the built module the way a host does, with the substitute kernel, and
// identifies files that netpbm wrote.
//   Linux: dlopen of libhostkernel.so (global) then libsunras.so.
//   Win32: LoadLibrary of sunras.dll, which brings hostkernel.dll from beside
//          it; entry points found by name and by ordinal.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "sunras.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
// These signatures are written out by hand because the functions are looked up at run time as
// plain addresses. The casts below hide any mismatch from the compiler, so parameters, return type
// and calling convention must agree with what the libraries export.
typedef int32_t(SUNRAS_CALL* EntryPoint)(void* request);
typedef int32_t(SUNRAS_CALL* OpenService)(const void* fileName, int32_t flags, int32_t permission);
typedef int32_t(SUNRAS_CALL* CloseService)(int32_t handle);

struct LoadedModule {
    void* kernel = nullptr;
    void* module = nullptr;
    OpenService hostOpen = nullptr;
    CloseService hostClose = nullptr;

    // Nothing is reported here when a load or lookup fails: the pointer concerned stays null, so a
    // test must assert on the members before calling through them. The libraries are not unloaded
    // afterwards, so tests in one process share the same loaded copy.
    LoadedModule() {
#if defined(_WIN32)
        module = reinterpret_cast<void*>(LoadLibraryA("sunras.dll"));
        // GetModuleHandleA only finds a library that is already in the process, so this has to
        // follow the load of the module.
        kernel = reinterpret_cast<void*>(GetModuleHandleA("hostkernel.dll"));
        if (kernel) {
            // The kernel's services by the ordinals the module imports them by.
            hostOpen = reinterpret_cast<OpenService>(
                reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(kernel), MAKEINTRESOURCEA(189))));
            hostClose = reinterpret_cast<CloseService>(
                reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(kernel), MAKEINTRESOURCEA(188))));
        }
#else
        const std::string folder = SUNRAS_MODULE_DIR;
        // RTLD_GLOBAL lets the module's references to kernel services resolve against this
        // library, which is why it is opened first. RTLD_NOW turns an unresolved function into a
        // failed load instead of a failure at its first call.
        kernel = dlopen((folder + "/libhostkernel.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (kernel) {
            module = dlopen((folder + "/libsunras.so").c_str(), RTLD_NOW | RTLD_LOCAL);
            hostOpen = reinterpret_cast<OpenService>(dlsym(kernel, "hostOpen"));
            hostClose = reinterpret_cast<CloseService>(dlsym(kernel, "hostClose"));
        }
#endif
    }

    EntryPoint byName(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<EntryPoint>(
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)));
#else
        return reinterpret_cast<EntryPoint>(dlsym(module, name));
#endif
    }

#if defined(_WIN32)
    // The ordinal travels in the low 16 bits of the name pointer, so it must fit in them.
    EntryPoint byOrdinal(int ordinal) const {
        return reinterpret_cast<EntryPoint>(
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), MAKEINTRESOURCEA(ordinal))));
    }
#endif
};

std::string fixture(const char* name) { return std::string(SUNRAS_FIXTURE_DIR) + "/" + name; }

// Keeps the low byte of each 16-bit unit, which is enough to compare ASCII text such as "Run
// Length". The text must end in a zero unit.
std::string utf8(const uint16_t* text) {
    std::string result;
    for (; *text; ++text) result += static_cast<char>(*text);
    return result;
}

struct Identified {
    int32_t result;
    FileInfo info;
};

// Opens the file through the loaded kernel, so that the handle comes from the same library that
// serves the module. The open is checked with EXPECT because ASSERT cannot be used in a function
// that returns a value.
Identified identify(const LoadedModule& loaded, EntryPoint fltInfo, const std::string& path) {
    Identified out{};
    const int32_t handle = loaded.hostOpen(path.c_str(), 0x8000, 0x100);
    EXPECT_GE(handle, 0) << path;
    InfoRequest request{};
    request.file = handle;
    request.info = &out.info;
    out.result = fltInfo(&request);
    loaded.hostClose(handle);
    return out;
}
}  // namespace

TEST(ModuleLoading, LoadsWithTheKernelAndExportsTheEntryPoints) {
    LoadedModule loaded;
    ASSERT_NE(loaded.kernel, nullptr);
    ASSERT_NE(loaded.module, nullptr);
    ASSERT_NE(loaded.hostOpen, nullptr);
    for (const char* name : {"DllMain", "fltInfo", "fltLoad", "fltSave"})
        EXPECT_NE(loaded.byName(name), nullptr) << name;
    // A null request is refused by every entry point before any service runs.
    for (const char* name : {"fltInfo", "fltLoad", "fltSave"})
        EXPECT_EQ(loaded.byName(name)(nullptr), RESULT_NULL_ARGUMENT) << name;
}

TEST(ModuleLoading, IdentifiesNetpbmFiles) {
    LoadedModule loaded;
    ASSERT_NE(loaded.module, nullptr);
    struct Case {
        const char* file;
        int32_t width, height, depth;
        uint32_t sizeInBytes;
        const char* compression;
    };
    // Sizes count decoded rows padded to 4 bytes: 17 pixels of 8 bits take 20, 10 pixels of 1 bit
    // take 2 and pad to 4, and 301 pixels of 24 bits take 903 and pad to 904. The run-length file
    // therefore expects the same 100 bytes as the plain one.
    const Case cases[] = {
        {"gray17x5.ras", 17, 5, 8, 20 * 5, "None"},
        {"gray17x5-rle.ras", 17, 5, 8, 20 * 5, "Run Length"},
        {"bw10x5.ras", 10, 5, 1, 4 * 5, "None"},
        {"rgb301x3.ras", 301, 3, 24, 904 * 3, "None"},
    };
    std::vector<EntryPoint> entries = {loaded.byName("fltInfo")};
#if defined(_WIN32)
    // The export found by ordinal has to pass the same cases as the one found by name.
    entries.push_back(loaded.byOrdinal(100));
#endif
    for (EntryPoint fltInfo : entries) {
        ASSERT_NE(fltInfo, nullptr);
        for (const Case& c : cases) {
            const Identified got = identify(loaded, fltInfo, fixture(c.file));
            EXPECT_EQ(got.result, RESULT_OK) << c.file;
            EXPECT_EQ(got.info.format, FORMAT_RASTER) << c.file;
            EXPECT_EQ(got.info.width, c.width) << c.file;
            EXPECT_EQ(got.info.height, c.height) << c.file;
            EXPECT_EQ(got.info.bitsPerPixel, c.depth) << c.file;
            EXPECT_EQ(got.info.sizeInBytes, c.sizeInBytes) << c.file;
            EXPECT_EQ(utf8(got.info.compression), c.compression) << c.file;
            EXPECT_EQ(got.info.trueColor, c.depth > 8 ? 1 : 0) << c.file;
        }
        // A file that is not Sun Raster.
        EXPECT_EQ(identify(loaded, fltInfo, fixture("gray17x5.pgm")).result, RESULT_BAD_FORMAT);
    }
}
