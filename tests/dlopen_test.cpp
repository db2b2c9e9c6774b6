// The shared library loaded and unloaded again and again, as a plugin host does with the
// plugin that links it: with the logger on, the descriptors and the memory in use stay
// as they are after the first load, however many cycles follow.
#include "report_scene.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <string>

namespace
{

using tarvik::test::Handback;
using tarvik::test::Scene;

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor opendir
// holds; only the difference of two counts is used, so these cancel out.
int OpenDescriptors()
{
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

TEST(DlopenTest, LoadUnloadCyclesHoldNothing)
{
    constexpr int kCycles = 1000;
    Scene scene;
    scene.Write("Tarvik.cfg", ".CLASS demo 12\n");
    scene.Write("DEMO_err.tarvik", "!$c\n.c0001.Out of memory\n");
    const std::string out = scene.Run(
        [](Handback &back) {
            // The /dev/null descriptor is opened before the baseline is taken, so it never counts
            // as left open.
            const int null = open("/dev/null", O_WRONLY);
            setenv("TARVIK_CFG_OUTPUT_FD", std::to_string(null).c_str(), 1);
            int failed = 0, descriptors = 0;
            long long inUse = 0;
            for (int i = 0; i < kCycles; ++i) {
                void *lib = dlopen(TARVIK_SHARED_PATH, RTLD_NOW | RTLD_LOCAL);
                if (!lib) {
                    std::printf("dlopen: %s\n", dlerror());
                    // Returning early leaves the handback empty, and the printed "dlopen:" text
                    // makes the first check fail.
                    return;
                }
                auto init = reinterpret_cast<int (*)(const char *, int)>(dlsym(lib, "TarvikInit"));
                auto send = reinterpret_cast<int (*)(int, int, const char *, const char *)>(
                    dlsym(lib, "ErrSend"));
                init("plugin", 1);
                // Every nonzero ErrSend result counts as one failed report.
                failed += send(0xc0001, 8, "plugin - cycle", nullptr) != 0;
                dlclose(lib);
                // The baseline is taken after the tenth cycle (i == 9), so the costs of the first
                // loads fall before it; the remaining 990 cycles are measured against it.
                if (i == 9) {
                    descriptors = OpenDescriptors();
                    inUse = static_cast<long long>(mallinfo2().uordblks);
                }
            }
            back.Add(failed);
            back.Add(OpenDescriptors() - descriptors);
            // The growth in allocated heap bytes is narrowed to int; a negative value means memory
            // shrank, which the check accepts.
            back.Add(int(static_cast<long long>(mallinfo2().uordblks) - inUse));
        },
        {{"TARVIK_CFG_DIR", scene.dir().path()},
         {"TARVIK_CFG_LOG_SOCKET", scene.Path("no-daemon.sock")}});
    EXPECT_EQ(out.find("dlopen"), std::string::npos) << out;
    ASSERT_EQ(scene.back().count, 3);
    EXPECT_EQ(scene.back().value[0], 0) << "reports that failed";
    EXPECT_EQ(scene.back().value[1], 0) << "descriptors left open by 990 cycles";
    EXPECT_LE(scene.back().value[2], 0) << "bytes left in use by 990 cycles";
}

} // namespace
