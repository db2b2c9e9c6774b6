// The per-code rate limit, TARVIK_CFG_RATE_LIMIT=BURST/SECONDS: floods of one code held
// back, exactly counted and told; FATAL reports always through; held-back calls without
// I/O; bounded memory whatever the number of codes. Each scenario runs in a fresh child.
#include "report_scene.h"

#include "tarvik.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

using tarvik::test::Handback;
using tarvik::test::Report;
using tarvik::test::ReportText;
using tarvik::test::Scene;

double Seconds()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The read and write system calls of this process so far (/proc/self/io), read with one
// read call of its own; -1 when the kernel does not count them.
long long ReadWriteCalls()
{
    char text[512] = "";
    const int fd = open("/proc/self/io", O_RDONLY);
    const ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0)
        close(fd);
    long long reads = -1, writes = -1;
    const char *r = n > 0 ? strstr(text, "syscr: ") : nullptr;
    const char *w = n > 0 ? strstr(text, "syscw: ") : nullptr;
    if (r && w) {
        reads = atoll(r + 7);
        writes = atoll(w + 7);
    }
    return reads < 0 ? -1 : reads + writes;
}

ReportText Net(unsigned code, const std::string &type, const std::string &source)
{
    ReportText r;
    r.app = "orders";
    r.pkg = "NET";
    r.cls = 1;
    r.code = code;
    r.type = type;
    r.source = source;
    r.body = code == 0x10001 ? "Connection timed out" : "Connection refused";
    return r;
}

std::string Held(unsigned long count, unsigned code, const char *limit)
{
    char text[160];
    snprintf(text, sizeof text,
             "Tarvik - ErrSend() : %lu rapport(s) du code $%x retenu(s) par "
             "TARVIK_CFG_RATE_LIMIT (%s)\n",
             count, code, limit);
    return text;
}

using RateLimitTest = tarvik::test::NetScene;

// With 5/1, 10,000 reports of one code (9,000 of them from four threads) and 10 of
// another, and 20 FATAL ones of the first, all within the second: 5 of each code and the
// 20 FATAL are printed, every call returns 0, and the held-back calls make no read or
// write at all. Once the second has passed, the next report of each code comes after
// the exact count of its held-back reports.
TEST_F(RateLimitTest, FloodsOfOneCodeAreHeldBackAndCounted)
{
    constexpr int kThreads = 4, kFlood = 10000;
    const std::string out = scene.Run(
        [](Handback &back) {
            TarvikInit("orders", 0);
            const double start = Seconds();
            int failed = 0;
            for (int i = 0; i < 10; ++i) {
                failed += ErrSend(0x10001, TARVIK_ERROR, "net - flood", nullptr) != 0;
                failed += ErrSend(0x10002, TARVIK_WARNING, "net - other", nullptr) != 0;
            }
            // Held back on this thread alone, so that nothing else makes a system call.
            const long long before = ReadWriteCalls(), calibration = ReadWriteCalls() - before;
            const long long held = ReadWriteCalls();
            for (int i = 0; i < 990; ++i)
                failed += ErrSend(0x10001, TARVIK_ERROR, "net - flood", nullptr) != 0;
            back.Add(int(ReadWriteCalls() - held - calibration));
            std::vector<std::thread> threads;
            std::vector<int> failures(kThreads);
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int i = 0; i < (kFlood - 1000) / kThreads; ++i)
                        failures[std::size_t(t)] +=
                            ErrSend(0x10001, TARVIK_ERROR, "net - flood", nullptr) != 0;
                });
            for (std::thread &thread : threads)
                thread.join();
            for (int i = 0; i < 20; ++i)
                failed += ErrSend(0x10001, TARVIK_FATAL, "net - fatal", nullptr) != 0;
            for (const int f : failures)
                failed += f;
            back.Add(failed);
            back.Add(Seconds() - start < 1.0);
            const timespec pause = {1, 100 * 1000 * 1000};
            nanosleep(&pause, nullptr);
            const long long printed = ReadWriteCalls();
            ErrSend(0x10001, TARVIK_ERROR, "net - after", nullptr);
            back.Add(ReadWriteCalls() - printed - calibration > 0 || printed < 0);
            ErrSend(0x10002, TARVIK_WARNING, "net - after", nullptr);
        },
        {{"TARVIK_CFG_RATE_LIMIT", "5/1"}});
    const std::vector<int> values = scene.back().Values();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[3], 1) << "a printed report's reads and writes are not seen";
    if (!values[2])
        GTEST_SKIP() << "the flood took more than the window's second on this machine";
    EXPECT_EQ(values[0], 0) << "read or write calls while reports were held back";
    EXPECT_EQ(values[1], 0) << "calls that did not return 0";
    std::string expected;
    for (int i = 0; i < 5; ++i)
        expected += Report(Net(0x10001, " ERROR", "net - flood")) +
                    Report(Net(0x10002, " WARNING", "net - other"));
    for (int i = 0; i < 20; ++i)
        expected += Report(Net(0x10001, " FATAL", "net - fatal"));
    expected += Held(kFlood - 5, 0x10001, "5/1") + Report(Net(0x10001, " ERROR", "net - after")) +
                Held(5, 0x10002, "5/1") + Report(Net(0x10002, " WARNING", "net - after"));
    EXPECT_TRUE(tarvik::test::SameBytes(expected, out));
}

// A value that is not BURST/SECONDS (each from 1, at most 1000000 and 86400): one
// diagnostic, and no limit.
TEST_F(RateLimitTest, ValuesThatCannotBeUsed)
{
    const std::string values[] = {"5",    "0/1",       "5/0",     "x/1",  "5/1/2",
                                  "-5/1", "1000001/1", "5/86401", " 5/1", std::string(300, '5')};
    for (const std::string &value : values) {
        const std::string out = scene.Run(
            [](Handback &) {
                TarvikInit("orders", 0);
                for (int i = 0; i < 7; ++i)
                    ErrSend(0x10001, TARVIK_ERROR, "net - x", nullptr);
            },
            {{"TARVIK_CFG_RATE_LIMIT", value}});
        std::string expected =
            "Tarvik - ErrSend() : Valeur incorrecte de TARVIK_CFG_RATE_LIMIT (\"" +
            value.substr(0, 255) + "\") : pas de limite\n";
        for (int i = 0; i < 7; ++i)
            expected += Report(Net(0x10001, " ERROR", "net - x"));
        EXPECT_EQ(out, expected) << value;
    }
}

// 100,000 codes, each reported once within the window, after one code whose reports were
// held back: the memory in use does not grow with the number of codes, every report is
// printed, and the held-back count of the first code, whose place the others take, is
// told once, exactly.
TEST_F(RateLimitTest, ManyCodesInBoundedMemory)
{
    constexpr int kCodes = 100000;
    scene.Run(
        [](Handback &back) {
            const int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            setenv("TARVIK_CFG_OUTPUT_FD", std::to_string(fd).c_str(), 1);
            TarvikInit("orders", 0);
            for (int i = 0; i < 3; ++i)
                ErrSend(0x10001, TARVIK_ERROR, "net - held", nullptr);
            std::size_t inUse = 0;
            for (int i = 0; i < kCodes; ++i) {
                // classes 100 and up, which are not configured: no catalogue is read
                ErrSend((100 + i / 1000) << 16 | (i % 1000 + 1), TARVIK_ERROR, "x - y", nullptr);
                if (i == 999)
                    inUse = mallinfo2().uordblks;
            }
            back.Add(
                int(static_cast<long long>(mallinfo2().uordblks) - static_cast<long long>(inUse)));
        },
        {{"TARVIK_CFG_RATE_LIMIT", "1/60"}});
    EXPECT_LE(scene.back().value[0], 0) << "bytes in use after 1,000 codes and after 100,000";
    const std::string out = tarvik::test::ReadFile(scene.Path("out.txt"));
    auto count = [&](const std::string &what) {
        int n = 0;
        for (std::size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("==== TARVIK MESSAGE ===="), kCodes + 1);
    EXPECT_EQ(count("Tarvik - ErrSend() : "), 1);
    EXPECT_EQ(count(Held(2, 0x10001, "1/60")), 1);
}

} // namespace
