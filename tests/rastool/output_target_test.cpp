// rastool's outputs: a file is replaced only by a complete new one, and
// nothing but rastool's own temporary file is ever removed, whatever the
// module's fltSave does; the same file is found under every name. Runs on
// Linux and, in the Win32 build, under wine (MoveFileEx, volume and file
// index).
#include "host/rastool/sys/output_target.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/rastool/image/picture.h"
#include "host/rastool/sunraster/raster_io.h"
#include "host/rastool/sys/same_file.h"
#include "tests/rastool/test_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace {
const char kOld[] = "the file that was there before\n";

std::string folder() {
    const std::string path = std::string(RASTOOL_TEST_SCRATCH) + "/outputs";
#if defined(_WIN32)
    CreateDirectoryA(path.c_str(), nullptr);
#else
    mkdir(path.c_str(), 0777);
#endif
    return path;
}

std::string at(const std::string& name) { return folder() + "/" + name; }

// The path with every link followed (Linux: /proc/self/fd/N/new is the file
// in the folder rastool holds open); Win32 paths as they are.
std::string realPath(const std::string& path) {
#if defined(_WIN32)
    return path;
#else
    char* real = realpath(path.c_str(), nullptr);
    const std::string result = real != nullptr ? real : "(none)";
    free(real);
    return result;
#endif
}

void writeFile(const std::string& path, const std::string& bytes) { writeBytes(path, bytes); }

std::string readFile(const std::string& path) { return fileBytes(path); }

// Names in the folder that are rastool's temporary files for name (the tests
// run at once, each with names of its own).
std::vector<std::string> temporaries(const std::string& name) {
    const std::string prefix = "." + name + ".rastool-";
    std::vector<std::string> found;
#if defined(_WIN32)
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder() + "/*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (strncmp(entry.cFileName, prefix.c_str(), prefix.size()) == 0)
            found.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
#else
    DIR* listing = opendir(folder().c_str());
    if (listing == nullptr)
        return found;
    while (dirent* entry = readdir(listing))
        if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            found.push_back(entry->d_name);
    closedir(listing);
#endif
    return found;
}

// ---- a module whose fltSave does what each case needs ------------------------------

enum class SaveBehaviour {
    RefuseBeforeCreating,  // -1, as for an image too large for its buffers: no file made
    RefuseTheImage,        // -9 before the file is created
    FailPartWay,           // creates the file, writes half of it, -5
    Succeed,               // the whole file, 1
};
SaveBehaviour gBehaviour = SaveBehaviour::Succeed;
std::string gNameGiven;
const char kNew[] = "the whole new file\n";

int32_t SUNRAS_CALL scriptedSave(SaveRequest* request) {
    gNameGiven = static_cast<const char*>(request->fileName);
    if (gBehaviour == SaveBehaviour::RefuseBeforeCreating)
        return RESULT_NO_MEMORY;
    if (gBehaviour == SaveBehaviour::RefuseTheImage)
        return RESULT_BAD_FORMAT;
    BitmapDesc* converted = nullptr;
    uint8_t* rowData = nullptr;
    PaletteBlock* palette = nullptr;
    request->convertStart(request->bitmap, &converted, request->bitsPerPixel, &request->flags, &rowData, 1,
                          request->convParamA, request->convParamB, &palette);
    FILE* file = fopen(gNameGiven.c_str(), "wb");
    const bool whole = gBehaviour == SaveBehaviour::Succeed;
    if (file != nullptr) {
        fwrite(kNew, 1, whole ? strlen(kNew) : strlen(kNew) / 2, file);
        fclose(file);
    }
    request->convertEnd(request->bitmap, &converted, &request->flags, &rowData, &palette);
    return whole && file != nullptr ? RESULT_OK : RESULT_WRITE_FAILED;
}

Picture smallPicture() {
    Picture picture;
    picture.shape.width = 2;
    picture.shape.height = 1;
    picture.shape.naturalDepth = 24;
    std::string error;
    EXPECT_TRUE(allocatePicture(&picture, &error)) << error;
    return picture;
}
}  // namespace

TEST(OutputTarget, AnExistingFileIsReplacedOnlyByACompleteNewOne) {
    ModuleEntries module;
    module.fltSave = scriptedSave;
    struct Case {
        const char* what;
        SaveBehaviour behaviour;
        bool saved;
        const char* expected;  // OUT afterwards
    };
    const Case cases[] = {
        {"fltSave -1 before it creates the file", SaveBehaviour::RefuseBeforeCreating, false, kOld},
        {"fltSave -9 before it creates the file", SaveBehaviour::RefuseTheImage, false, kOld},
        {"fltSave -5 after half of the file", SaveBehaviour::FailPartWay, false, kOld},
        {"fltSave writes the whole file", SaveBehaviour::Succeed, true, kNew},
    };
    for (const Case& c : cases) {
        const std::string out = at("existing.ras");
        writeFile(out, kOld);
        gBehaviour = c.behaviour;
        Picture picture = smallPicture();
        std::string error;
        bool saved;
        {
            OutputTarget target;
            ASSERT_TRUE(target.open(out, OutputTarget::Writer::ByName, &error)) << error;
            EXPECT_FALSE(target.direct());
            // The module writes a new file in a private folder beside OUT,
            // never OUT itself.
            const std::string place = realPath(folder()) + "/.existing.ras.rastool-";
            EXPECT_EQ(place, realPath(target.path()).substr(0, place.size())) << c.what;
            const std::string written = target.path();
            saved = saveRaster(module, written, &picture, 24, false, false, &error) && target.commit(&error);
            EXPECT_EQ(gNameGiven, written) << c.what;
        }
        EXPECT_EQ(saved, c.saved) << c.what << ": " << error;
        EXPECT_EQ(readFile(out), c.expected) << c.what;
        EXPECT_TRUE(temporaries("existing.ras").empty()) << c.what << ": " << temporaries("existing.ras")[0];
    }
}

TEST(OutputTarget, ANewNameIsCreatedOnlyWhenTheOutputIsComplete) {
    const std::string out = at("new.ppm");
    remove(out.c_str());
    std::string error;
    {
        OutputTarget target;
        ASSERT_TRUE(target.open(out, OutputTarget::Writer::Rastool, &error)) << error;
        writeFile(target.path(), "half");
        EXPECT_EQ(readFile(out), "(none)");
        // Abandoned: destroyed without commit().
    }
    EXPECT_EQ(readFile(out), "(none)");
    EXPECT_TRUE(temporaries("new.ppm").empty());
    {
        OutputTarget target;
        ASSERT_TRUE(target.open(out, OutputTarget::Writer::Rastool, &error)) << error;
        writeFile(target.path(), kNew);
        ASSERT_TRUE(target.commit(&error)) << error;
    }
    EXPECT_EQ(readFile(out), kNew);
    EXPECT_TRUE(temporaries("new.ppm").empty());
}

TEST(OutputTarget, SaysWhyANameCannotBeWrittenAndWritesStreamsDirectly) {
    std::string error;
    {
        OutputTarget target;
        EXPECT_FALSE(target.open(folder(), OutputTarget::Writer::Rastool, &error));
        EXPECT_EQ(error, "is a directory");
    }
    {
        OutputTarget target;
        EXPECT_FALSE(target.open(at("no such folder/x.ppm"), OutputTarget::Writer::Rastool, &error));
        EXPECT_EQ(error, "cannot create the file (No such file or directory)");
    }
    {
        // Standard output: rastool's writers take it as it is.
        OutputTarget target;
        ASSERT_TRUE(target.open("-", OutputTarget::Writer::Rastool, &error)) << error;
        EXPECT_TRUE(target.direct());
        EXPECT_EQ(target.path(), "-");
    }
    {
        // A writer that opens its file by name gets a file, copied out on commit.
        OutputTarget target;
        ASSERT_TRUE(target.open("-", OutputTarget::Writer::ByName, &error)) << error;
        EXPECT_FALSE(target.direct());
        EXPECT_NE(target.path(), "-");
        EXPECT_EQ(readFile(target.path()), "");
    }
    {
        // A device is written directly by rastool's writers; the module's
        // file is copied there once its header can be set.
#if defined(_WIN32)
        const char* device = "NUL";
#else
        const char* device = "/dev/null";
#endif
        OutputTarget direct, byName;
        ASSERT_TRUE(direct.open(device, OutputTarget::Writer::Rastool, &error)) << error;
        EXPECT_TRUE(direct.direct());
        EXPECT_EQ(direct.path(), device);
        EXPECT_TRUE(direct.commit(&error)) << error;
        ASSERT_TRUE(byName.open(device, OutputTarget::Writer::ByName, &error)) << error;
        EXPECT_FALSE(byName.direct());
        EXPECT_NE(byName.path(), device);
        writeFile(byName.path(), kNew);
        EXPECT_TRUE(byName.commit(&error)) << error;
    }
}

TEST(SameFile, FindsOneFileUnderEveryName) {
    const std::string file = at("one.ras"), other = at("other.ras"), link = at("hard-link.ras");
    writeFile(file, kOld);
    writeFile(other, kOld);
    remove(link.c_str());
#if defined(_WIN32)
    ASSERT_TRUE(CreateHardLinkA(link.c_str(), file.c_str(), nullptr));
#else
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
#endif
    EXPECT_TRUE(sameFile(file, file));
    EXPECT_TRUE(sameFile(file, folder() + "/./one.ras"));
    EXPECT_TRUE(sameFile(file, link));
    EXPECT_FALSE(sameFile(file, other));  // the same bytes are not the same file
    EXPECT_FALSE(sameFile(file, at("missing.ras")));
}

// --no-clobber: a file that another program makes at OUT while rastool writes
// is kept, and the new one goes.
TEST(OutputTarget, WithoutReplacingAFileThatAppearsMeanwhileIsKept) {
    const std::string out = at("appears.ppm");
    remove(out.c_str());
    OutputTarget target;
    target.setMayReplace(false);
    std::string error;
    ASSERT_TRUE(target.open(out, OutputTarget::Writer::Rastool, &error)) << error;
    writeFile(target.path(), kNew);
    writeFile(out, kOld);
    EXPECT_FALSE(target.commit(&error));
    EXPECT_NE(error.find("exists (made while rastool wrote it)"), std::string::npos) << error;
    EXPECT_EQ(readFile(out), kOld);
    EXPECT_TRUE(temporaries("appears.ppm").empty());

    // Nothing there at the end: the new file is put in place.
    remove(out.c_str());
    OutputTarget second;
    second.setMayReplace(false);
    ASSERT_TRUE(second.open(out, OutputTarget::Writer::Rastool, &error)) << error;
    writeFile(second.path(), kNew);
    EXPECT_TRUE(second.commit(&error)) << error;
    EXPECT_EQ(readFile(out), kNew);
    EXPECT_TRUE(temporaries("appears.ppm").empty());
}
