// The tools under hostile surroundings: too little memory for a line, a file system
// without a free inode or block. Each tool runs as a program of its own, and what it
// prints, its exit status and the files it leaves are compared exactly.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// TarvikCheck speaks French in these tests, whatever the locale they run under; its
// children inherit the setting.
[[maybe_unused]] const bool kFrench = setenv("TARVIK_CFG_LANG", "fr", 1) == 0;

using tarvik::test::Outcome;
using tarvik::test::ProgramRun;
using tarvik::test::ReadFile;
using tarvik::test::RunInChild;
using tarvik::test::RunProgram;
using tarvik::test::TempDir;
using tarvik::test::WriteFile;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The status of a child that could not set its surroundings up: the test is skipped.
constexpr int kCannotSetUp = 77;

// A comment line longer than a program limited to kAddressSpace can hold in memory.
constexpr rlim_t kAddressSpace = 48u << 20;
std::string HugeComment()
{
    return std::string(64u << 20, '#') + "\n";
}

// Runs a tool in dir with args.
Outcome RunIn(const std::string &dir, const std::string &tool, std::vector<std::string> args)
{
    ProgramRun run;
    run.args = std::move(args);
    run.cwd = dir;
    return RunProgram(tool, run);
}

// Runs a tool with its address space limited to kAddressSpace, in dir.
Outcome RunWithLittleMemory(const char *tool, const TempDir &dir,
                            const std::vector<std::string> &args)
{
    return RunInChild([&] {
        if (chdir(dir.path().c_str()) != 0)
            return kCannotSetUp;
        for (const char *name : {"TARVIK_CFG_DIR", "TARVIK_CFG_FILE", "TARVIK_CFG_DIR_USER"})
            unsetenv(name);
        const struct rlimit limit = {kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
        std::vector<char *> argv{const_cast<char *>(tool)};
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool, argv.data());
        return 127;
    });
}

// A line that cannot be had in memory is a failed read, not the end of the file: what
// follows it is never taken as checked. The compiler reads by pieces and needs no more
// memory for it.
TEST(ToolFaultTest, LineTooLongForTheMemory)
{
    if (kSanitized)
        GTEST_SKIP() << "a sanitizer's runtime does not run in a small address space";
    const std::string enomem = std::strerror(ENOMEM);
    const std::string huge = HugeComment();
    const std::string lockHead =
        "class NET 1\nerror NET Refused 0x10001\nerror NET Timeout 0x10002\n";
    const struct {
        const char *what;
        const char *tool;
        std::map<std::string, std::string> files;
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {"a source whose later class takes a number twice",
         TARVIK_CHECK_PATH,
         {{"app.err", ".CLASS a 1\nE\n" + huge + ".CLASS b 1\nF\n"}},
         {"--source", "app.err"},
         "app.err: erreur : lecture impossible (" + enomem + ")\n",
         1},
        {"a lock whose codes the sources swap",
         TARVIK_CHECK_PATH,
         {{"app.err", ".CLASS net 1\nTimeout\nRefused\n"}, {"app.lock", huge + lockHead}},
         {"--source", "app.err", "--lock", "app.lock"},
         "app.lock: erreur : lecture du verrou impossible (" + enomem + ")\n",
         1},
        {"a configuration whose class line is misspelt",
         TARVIK_CHECK_PATH,
         {{"Tarvik.cfg", ".CLASS net 1\n" + huge + ".class store 2\n"}},
         {},
         "",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto &[name, content] : c.files)
            WriteFile(dir / name, content);
        const Outcome o = RunWithLittleMemory(c.tool, dir, c.args);
        if (c.args.empty()) {
            // The configuration mode prints its table too: the read failure is one line.
            EXPECT_NE(o.out.find("Tarvik.cfg: erreur : lecture impossible (" + enomem + ")\n"),
                      std::string::npos)
                << o.out;
        } else {
            EXPECT_EQ(o.out, c.out);
        }
        EXPECT_EQ(o.status, c.status);
    }
    TempDir dir;
    WriteFile(dir / "app.err", huge + ".CLASS a 1\nE\n");
    const Outcome o = RunWithLittleMemory(TARVIK_COMPILE_PATH, dir, {"app.err"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(ReadFile(dir / "A_err.tarvik"), "!$1\n.10001.\n");
}

// What a run on a full file system leaves: the tool's output and status, then each file
// of the directory but the filler, "name same" when it kept its content, "name <size>"
// otherwise.
struct FullRun {
    std::map<std::string, std::string> before; // the files before the run
    bool freeInodes;                           // with inodes left, only the blocks run out
    std::size_t room;                          // bytes left free once the blocks are taken
    std::vector<std::string> command;          // the program and its arguments
};

// Runs run.command in a fresh tmpfs, in a private mount namespace, once the files are
// written and the file system is full; the verdict as FullRun tells.
Outcome RunOnFullFileSystem(const TempDir &dir, const FullRun &run)
{
    return RunInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=512k,nr_inodes=64") != 0)
            return kCannotSetUp;
        for (const auto &[name, content] : run.before)
            WriteFile(dir / name, content);
        // Every block but run.room taken by one filler file; then, unless they are to stay,
        // every inode.
        const int filler = open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string page(4096, 'f');
        off_t filled = 0;
        for (ssize_t n; (n = write(filler, page.data(), page.size())) > 0;)
            filled += n;
        if (ftruncate(filler, filled - off_t(run.room)) != 0)
            return kCannotSetUp;
        close(filler);
        for (int i = 0; !run.freeInodes; ++i)
            if (close(open((dir / ("inode" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT,
                           0600)) != 0)
                break;
        const Outcome o =
            RunIn(dir.path(), run.command[0], {run.command.begin() + 1, run.command.end()});
        std::printf("%sstatus %d\n", o.out.c_str(), o.status);
        for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name == "filler" || name.rfind("inode", 0) == 0)
                continue;
            const auto old = run.before.find(name);
            const std::string now = ReadFile(entry.path().string());
            if (old != run.before.end() && old->second == now)
                std::printf("%s same\n", name.c_str());
            else
                std::printf("%s %zu\n", name.c_str(), now.size());
        }
        return 0;
    });
}

// A sorted copy of the lines of text, so that directory order does not matter.
std::string SortedLines(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; at < text.size(); at = nl + 1) {
        nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string &line : lines)
        sorted += line + "\n";
    return sorted;
}

// Errors E1 to En of class net, one a line.
std::string NetErrors(int n)
{
    std::string text = ".CLASS net 1\n";
    for (int i = 1; i <= n; ++i)
        text +=
            "E" + std::to_string(i) + " \"the text of error number " + std::to_string(i) + "\"\n";
    return text;
}

// Without a free inode, the code lock cannot be replaced: rewriting it in place could cut
// it where the blocks run out, and a cut last line still reads as a code. The update
// fails and the old lock stays whole. Without a free block, the compiler's temporary
// files are cut: neither is put in place, and the old outputs stay whole.
TEST(ToolFaultTest, FullFileSystem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // The outputs of 3000 errors, and the lock of the first 1000.
    TempDir before;
    WriteFile(before / "app.err", NetErrors(3000));
    ASSERT_EQ(RunIn(before.path(), TARVIK_COMPILE_PATH, {"app.err"}).status, 0);
    WriteFile(before / "first.err", NetErrors(1000));
    ASSERT_EQ(RunIn(before.path(), TARVIK_CHECK_PATH,
                    {"--source", "first.err", "--lock", "app.lock", "--update-lock"})
                  .status,
              0);

    const std::string nospace = std::strerror(ENOSPC);
    const struct {
        const char *what;
        FullRun run;
        std::string verdict;
    } cases[] = {
        {"the lock, without a free inode",
         {{{"app.err", NetErrors(3000)}, {"app.lock", ReadFile(before / "app.lock")}},
          false,
          0,
          {TARVIK_CHECK_PATH, "--source", "app.err", "--lock", "app.lock", "--update-lock"}},
         "app.lock: erreur : impossible d'ecrire le verrou (" + nospace +
             ")\nstatus 1\n"
             "app.err same\napp.lock same\n"},
        {"the compiler, without a free block",
         {{{"app.err", NetErrors(3000)},
           {"NET_err.h", ReadFile(before / "NET_err.h")},
           {"NET_err.tarvik", ReadFile(before / "NET_err.tarvik")}},
          true,
          40960,
          {TARVIK_COMPILE_PATH, "app.err"}},
         "\nEcriture du fichier \"NET_err.h\" impossible\nstatus 1\n"
         "NET_err.h same\nNET_err.tarvik same\napp.err same\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Outcome o = RunOnFullFileSystem(dir, c.run);
        if (o.status == kCannotSetUp)
            GTEST_SKIP() << "no private tmpfs here (unshare or mount refused)";
        const std::size_t split = o.out.find("status ");
        ASSERT_NE(split, std::string::npos) << o.out;
        const std::size_t listing = o.out.find('\n', split) + 1;
        EXPECT_EQ(o.out.substr(0, listing) + SortedLines(o.out.substr(listing)), c.verdict);
        EXPECT_EQ(o.status, 0);
    }
}

} // namespace
