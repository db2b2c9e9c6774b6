// Where reports and diagnostics go: the descriptor of TARVIK_CFG_OUTPUT_FD, and a standard
// output that is a stream without a descriptor. Each scenario runs in a fresh child.
#include "report_scene.h"

#include "tarvik.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using tarvik::test::Env;
using tarvik::test::Handback;
using tarvik::test::Report;
using tarvik::test::ReportText;
using tarvik::test::SameBytes;
using tarvik::test::Scene;

const std::string kNoCatalogue =
    "Tarvik - ErrSend() : Impossible d'ouvrir le fichier \"GONE_err.tarvik\"\n";

ReportText Demo(const std::string &source)
{
    ReportText r;
    r.app = "orders";
    r.pkg = "DEMO";
    r.cls = 12;
    r.code = 0xc0001;
    r.type = " ERROR";
    r.source = source;
    r.body = "Out of memory";
    return r;
}

// The report of a code of the class whose catalogue is missing.
ReportText Gone(const std::string &source)
{
    ReportText r = Demo(source);
    r.pkg = "GONE";
    r.cls = 13;
    r.code = 0xd0001;
    r.body = "";
    return r;
}

// In the child: standard error into the scene's file name.
void StandardErrorTo(const char *name)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

class OutputsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scene.Write("Tarvik.cfg", ".CLASS demo 12\n.CLASS gone 13\n.APPLICATION orders 10\n");
        scene.Write("DEMO_err.tarvik", "!$c\n.c0001.Out of memory\n");
    }
    Scene scene;
};

// A program whose standard output is its data writes rows, and reports between the two
// halves of each row, half of them with a diagnostic (a missing catalogue). With
// TARVIK_CFG_OUTPUT_FD=2 its standard output is byte for byte that of a run without any
// report, framed or JSON, and every report and diagnostic is on standard error, in order.
TEST_F(OutputsTest, StandardOutputKeepsTheProgramsData)
{
    constexpr int kRows = 40;
    auto program = [](bool report) {
        return [report](Handback &) {
            StandardErrorTo("stderr.txt");
            if (report)
                TarvikInit("orders", 0);
            for (int i = 0; i < kRows; ++i) {
                std::printf("row %d,", i);
                if (report)
                    ErrSend(i % 2 ? 0xc0001 : 0xd0001, TARVIK_ERROR, "data - row", nullptr);
                std::printf("%d\n", i * i);
            }
        };
    };
    scene.Run(program(false));
    const std::string data = scene.raw();
    ASSERT_EQ(std::count(data.begin(), data.end(), '\n'), kRows);

    std::string framed;
    for (int i = 0; i < kRows; ++i)
        framed += i % 2 ? Report(Demo("data - row")) : kNoCatalogue + Report(Gone("data - row"));
    for (const char *form : {"frame", "json"}) {
        scene.Run(program(true), {{"TARVIK_CFG_OUTPUT_FD", "2"}, {"TARVIK_CFG_OUTPUT", form}});
        EXPECT_TRUE(SameBytes(data, scene.raw())) << form;
        const std::string errors = tarvik::test::ReadFile(scene.Path("stderr.txt"));
        if (std::string(form) == "frame") {
            EXPECT_TRUE(SameBytes(framed, tarvik::test::MaskDates(errors)));
        } else {
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), kRows * 3 / 2);
            EXPECT_EQ(errors.rfind("{\"diagnostic\":\"Tarvik - ErrSend() : Impossible", 0), 0u);
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '{'), kRows * 3 / 2);
        }
    }
}

// A value that is not a descriptor open for writing: one diagnostic on standard output,
// however many reports follow, and the reports there too.
TEST_F(OutputsTest, DescriptorsThatCannotBeUsed)
{
    const struct {
        std::string value; // "<ro>": a descriptor open for reading only
        bool told;
    } cases[] = {{"", false},    {"1", false},         {"x", true},
                 {"-1", true},   {"2x", true},         {"99", true},
                 {"<ro>", true}, {"0999999999", true}, {std::string(300, '7'), true}};
    const std::string reports = Report(Demo("a - b")) + Report(Demo("a - b"));
    for (const auto &c : cases) {
        const std::string out = scene.Run([&](Handback &back) {
            std::string value = c.value;
            if (value == "<ro>")
                value = std::to_string(open("/dev/null", O_RDONLY));
            setenv("TARVIK_CFG_OUTPUT_FD", value.c_str(), 1);
            back.Put(0, value);
            TarvikInit("orders", 0);
            ErrSend(0xc0001, TARVIK_ERROR, "a - b", nullptr);
            ErrSend(0xc0001, TARVIK_ERROR, "a - b", nullptr);
        });
        const std::string told = "Tarvik - ErrDispatch() : TARVIK_CFG_OUTPUT_FD (\"" +
                                 scene.back().Text(0).substr(0, 255) +
                                 "\") n'est pas un descripteur ouvert en ecriture : sortie "
                                 "standard\n";
        EXPECT_EQ(out, (c.told ? told : "") + reports) << c.value;
    }
}

// A descriptor that no stream stands for (a pipe kept full by a slow reader), JSON lines
// far longer than the pipe takes at once, four threads: every line comes out whole, and
// the program's standard output keeps its own lines.
TEST_F(OutputsTest, ADescriptorOfItsOwn)
{
    constexpr int kThreads = 4, kRounds = 40;
    auto sourceOf = [](int t, int k) {
        return "T" + std::to_string(t) + " - " + std::to_string(k) + std::string(1000, '\x01');
    };
    const std::string out = scene.Run(
        [&](Handback &back) {
            tarvik::test::ExitIfHung(60);
            int p[2];
            if (pipe2(p, O_CLOEXEC) != 0 || fcntl(p[1], F_SETPIPE_SZ, 4096) < 0)
                return;
            setenv("TARVIK_CFG_OUTPUT_FD", std::to_string(p[1]).c_str(), 1);
            std::string got;
            std::thread reader([&] {
                char chunk[512];
                ssize_t n;
                while ((n = read(p[0], chunk, sizeof chunk)) > 0) {
                    got.append(chunk, std::size_t(n));
                    usleep(50);
                }
            });
            TarvikInit("orders", 0);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int k = 0; k < kRounds; ++k) {
                        std::printf("line %d %d\n", t, k);
                        ErrSend(0xc0001, TARVIK_ERROR, sourceOf(t, k).c_str(), nullptr);
                    }
                });
            for (std::thread &thread : threads)
                thread.join();
            close(p[1]);
            reader.join();
            tarvik::test::WriteFile("pipe.txt", got);
            back.Add(1);
        },
        {{"TARVIK_CFG_OUTPUT", "json"}});
    ASSERT_EQ(scene.back().count, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kThreads * kRounds);
    EXPECT_EQ(out.find('{'), std::string::npos);
    const std::string got = tarvik::test::ReadFile(scene.Path("pipe.txt"));
    std::map<std::string, int> sources;
    for (std::size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = got.substr(at, end - at);
        const std::size_t from = line.find("\"source\":\"") + 10;
        const std::size_t to = line.find("\\u0001");
        ASSERT_EQ(line.front(), '{');
        const std::string last = ",\"extra\":\"\"}";
        ASSERT_EQ(line.substr(line.size() - std::min(line.size(), last.size())), last)
            << "cut line";
        ++sources[line.substr(from, to - from)];
    }
    std::map<std::string, int> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kRounds; ++k)
            ++expected["T" + std::to_string(t) + " - " + std::to_string(k)];
    EXPECT_TRUE(sources == expected) << "lines lost, doubled or cut";
}

// Standard output replaced by a stream that has no descriptor (a memory stream, a stream
// of the program's own functions): the reports and diagnostics go through it, between
// the program's own lines, and nothing reaches descriptor 1.
ssize_t CookieWrite(void *cookie, const char *bytes, size_t size)
{
    static_cast<std::string *>(cookie)->append(bytes, size);
    return ssize_t(size);
}

TEST_F(OutputsTest, StandardOutputWithoutDescriptor)
{
    const std::string expected = "before\n" + Report(Demo("mem - one")) + kNoCatalogue +
                                 Report(Gone("mem - two")) + "after\n";
    for (const bool cookie : {false, true}) {
        const std::string out = scene.Run([&](Handback &back) {
            char *bytes = nullptr;
            std::size_t size = 0;
            std::string written;
            FILE *stream =
                cookie ? fopencookie(&written, "w", {nullptr, CookieWrite, nullptr, nullptr})
                       : open_memstream(&bytes, &size);
            if (!stream)
                return;
            FILE *saved = stdout;
            stdout = stream;
            std::printf("before\n");
            TarvikInit("orders", 0);
            back.Add(ErrSend(0xc0001, TARVIK_ERROR, "mem - one", nullptr));
            back.Add(ErrSend(0xd0001, TARVIK_ERROR, "mem - two", nullptr));
            std::printf("after\n");
            std::fclose(stream);
            stdout = saved;
            back.Put(0, cookie ? written : std::string(bytes, size));
            std::free(bytes);
        });
        EXPECT_EQ(out, "") << "written to descriptor 1";
        EXPECT_EQ(scene.back().Values(), (std::vector<int>{0, -1}));
        EXPECT_TRUE(SameBytes(expected, tarvik::test::MaskDates(scene.back().Text(0))))
            << (cookie ? "fopencookie" : "open_memstream");
    }
}

} // namespace
