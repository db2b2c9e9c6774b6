// Records through real log daemons, started by the test: a systemd-journald in a private
// mount namespace (its own /run, so its own /run/systemd/journal and storage), read back
// with journalctl; and a syslog-ng whose source is a stream socket.
//
// Each daemon is a child of the scene's child that dies with it (PR_SET_PDEATHSIG), so
// nothing is left running whatever happens. journald needs root (for the mount
// namespace); syslog-ng is looked for on the path and where .ci/run unpacks it (its
// Debian package conflicts with rsyslog's, which the relay test needs). Without them the
// tests are skipped, with the reason.
#include "report_scene.h"

#include "tarvik.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using tarvik::test::Handback;
using tarvik::test::Scene;

constexpr int kThreads = 8, kRounds = 20;
constexpr char R[] = "\xEF\xBF\xBD"; // U+FFFD

// Pieces of odd bytes: as sent, as a field of the record (valid UTF-8), and as the
// record's one-line message writes them (newlines joined, control characters escaped).
struct Piece {
    std::string sent, field, message;
};
const Piece kPieces[] = {
    {"\"q\" ", "\"q\" ", "\"q\" "},
    {"a\\b ", "a\\b ", "a\\b "},
    {"line\nMESSAGE=forged\n", "line\nMESSAGE=forged\n", "line | MESSAGE=forged | "},
    {"\x1b[31mred ", "\x1b[31mred ", "\\u001b[31mred "},
    {"\r\t\x7f ", "\r\t\x7f ", "\\r\\t\\u007f "},
    {"\xC3\xA9\xF0\x9F\x98\x80 ", "\xC3\xA9\xF0\x9F\x98\x80 ", "\xC3\xA9\xF0\x9F\x98\x80 "},
    {"\xFF\xC0\xAF ", std::string(R) + R + R + " ", std::string(R) + R + R + " "},
    {"\xC2\x85 ", "\xC2\x85 ", "\\u0085 "},
    {"k=v ", "k=v ", "k=v "},
};

// What report k of thread t sends: its code, type and texts in their three forms.
struct Sent {
    int code, type;
    Piece source, extra;
};

Sent SentOf(int t, int k)
{
    static const int kCodes[] = {0x10001, 0x10002, -1, 0x90001};
    static const int kTypes[] = {TARVIK_ERROR, TARVIK_WARNING | TARVIK_DEBUG, TARVIK_FATAL, 0};
    const std::string head = "daemon.t" + std::to_string(t) + " - " + std::to_string(k) + " ";
    Sent s{kCodes[(t + k) % 4], kTypes[(t + 2 * k) % 4], {head, head, head}, {}};
    for (std::size_t i = 0; i < 12; ++i) {
        const Piece &p = kPieces[(std::size_t(t) * 5 + std::size_t(k) + i) % std::size(kPieces)];
        Piece &to = i % 2 ? s.extra : s.source;
        to.sent += p.sent;
        to.field += p.field;
        to.message += p.message;
    }
    return s;
}

void SendAll()
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int k = 0; k < kRounds; ++k) {
                const Sent s = SentOf(t, k);
                errno = ENOSPC;
                ErrSend(s.code, s.type, s.source.sent.c_str(), s.extra.sent.c_str());
            }
        });
    for (std::thread &thread : threads)
        thread.join();
}

std::string TypeWords(int type)
{
    std::string words;
    const std::pair<int, const char *> names[] = {{TARVIK_DEBUG, "DEBUG"},
                                                  {TARVIK_WARNING, "WARNING"},
                                                  {TARVIK_ERROR, "ERROR"},
                                                  {TARVIK_FATAL, "FATAL"}};
    for (const auto &[bit, word] : names)
        if (type & bit)
            words += (words.empty() ? "" : " ") + std::string(word);
    return words;
}

int Severity(int type)
{
    return type & TARVIK_FATAL ? 2 : type & TARVIK_ERROR ? 3 : type & TARVIK_WARNING ? 4 : 5;
}

std::string Hex(unsigned v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// The class of a code as the scene's configuration has it: name, number, body.
struct ClassOf {
    std::string name, number, body;
};
ClassOf Class(int code)
{
    if (code == 0x10001)
        return {"NET", "1", "Connection timed out"};
    if (code == 0x10002)
        return {"NET", "1", "Connection refused"};
    if (code == -1)
        return {"", "0", strerror(ENOSPC)};
    return {"", "9", ""};
}

// The one-line message of a report, as the RFC 3164 record and the journal's MESSAGE have it.
std::string MessageOf(const Sent &s)
{
    const ClassOf c = Class(s.code);
    const std::string words = TypeWords(s.type);
    return "Class : " + c.name + " (" + c.number + ") | Code : $" + Hex(unsigned(s.code)) +
           " | Type :" + (words.empty() ? "" : " " + words) + " | Source : " + s.source.message +
           " | Body : " + c.body + " | Extra : " + s.extra.message;
}

// Waits up to seconds for ready() to hold; returns whether it did.
template <typename Ready>
bool WaitFor(Ready ready, int seconds = 20)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (ready())
            return true;
        const timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return ready();
}

bool IsSocket(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A program started by the scene's child, its standard output and error in a file; it is
// killed if the child dies first.
class Process
{
  public:
    Process(const std::vector<std::string> &argv, const std::string &output,
            const std::vector<std::string> &env = {})
    {
        pid_ = fork();
        if (pid_ != 0)
            return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
            _exit(126);
        for (const std::string &assignment : env)
            putenv(const_cast<char *>(assignment.c_str()));
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ~Process() { Stop(); }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Whether it still runs; reaps it when it has ended.
    bool Running()
    {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_)
            pid_ = 0;
        return pid_ > 0;
    }

    // SIGTERM, then SIGKILL if it has not ended within 10 s; returns its exit status.
    int Stop()
    {
        if (pid_ <= 0)
            return -1;
        int status = 0;
        kill(pid_, SIGTERM);
        if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = 0;
        return status;
    }

  private:
    pid_t pid_ = -1;
};

// Runs a program to its end; returns its output.
std::string Output(const std::vector<std::string> &argv, const std::string &file)
{
    Process p(argv, file);
    WaitFor([&] { return !p.Running(); }, 30);
    return tarvik::test::ReadFile(file);
}

using DaemonsTest = tarvik::test::NetScene;

// ---- the journal ----

std::string Journald()
{
    for (const char *path : {"/lib/systemd/systemd-journald", "/usr/lib/systemd/systemd-journald"})
        if (access(path, X_OK) == 0)
            return path;
    return "";
}

// One entry of journalctl's export format: its fields, by name (the last of a name kept).
using Entry = std::map<std::string, std::string>;

// The entries of the export format: "NAME=value\n", or for a binary value "NAME\n", its
// size as 64 bits little-endian, the value and "\n"; an empty line ends an entry.
std::vector<Entry> ParseExport(const std::string &text)
{
    std::vector<Entry> entries(1);
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == '\n') {
            entries.emplace_back();
            ++at;
            continue;
        }
        const std::size_t eq = text.find('=', at), nl = text.find('\n', at);
        if (nl == std::string::npos)
            break;
        if (eq < nl) {
            entries.back()[text.substr(at, eq - at)] = text.substr(eq + 1, nl - eq - 1);
            at = nl + 1;
        } else {
            std::uint64_t size = 0;
            for (int i = 7; i >= 0; --i)
                size = size << 8 | static_cast<unsigned char>(text[nl + 1 + std::size_t(i)]);
            entries.back()[text.substr(at, nl - at)] = text.substr(nl + 9, size);
            at = nl + 9 + size + 1;
        }
    }
    while (!entries.empty() && entries.back().empty())
        entries.pop_back();
    return entries;
}

// In the child: a private /run in a mount namespace of its own, with a journald
// configuration that keeps everything in memory and drops nothing. An empty text, or
// why it cannot be had.
std::string PrivateRun()
{
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWNS): ") + strerror(errno) + " (needs root)";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return std::string("mount: ") + strerror(errno);
    mkdir("/run/systemd", 0755);
    mkdir("/run/systemd/journald.conf.d", 0755);
    tarvik::test::WriteFile("/run/systemd/journald.conf.d/test.conf",
                            "[Journal]\nStorage=volatile\nReadKMsg=no\nForwardToSyslog=no\n"
                            "ForwardToWall=no\nForwardToConsole=no\nRateLimitBurst=0\n"
                            "MaxLevelStore=debug\n");
    return "";
}

// Eight threads send records of odd bytes to a real journald, at its default socket: each
// arrives once and whole, every field as sent (read back in journalctl's export format,
// which gives every byte; its JSON shows a value with control bytes as an array of
// numbers), and journalctl finds the records by MESSAGE_ID and by TARVIK_CLASS, exactly
// those.
TEST_F(DaemonsTest, JournalRecords)
{
    const std::string journald = Journald();
    if (journald.empty())
        GTEST_SKIP() << "systemd-journald is not installed (Debian package systemd)";
    const std::string log = scene.Path("journald.log");
    const std::string out = scene.Run(
        [&](Handback &back) {
            tarvik::test::ExitIfHung(60);
            const std::string why = PrivateRun();
            if (!why.empty()) {
                back.skipped = true;
                back.Put(0, why);
                return;
            }
            Process daemon({journald}, log);
            if (!WaitFor([] { return IsSocket("/run/systemd/journal/socket"); })) {
                back.skipped = true;
                back.Put(0, "journald did not start: " + tarvik::test::ReadFile(log));
                return;
            }
            TarvikInit("orders", 1);
            SendAll();
            auto journalctl = [&](const std::string &format, const std::string &match,
                                  const std::string &file) {
                std::vector<std::string> argv = {
                    "/usr/bin/journalctl",     "-D", "/run/log/journal", "-o", format,
                    "SYSLOG_IDENTIFIER=orders"};
                if (!match.empty())
                    argv.push_back(match);
                return Output(argv, scene.Path(file));
            };
            WaitFor([&] {
                return ParseExport(journalctl("export", "", "export")).size() >=
                       std::size_t(kThreads * kRounds);
            });
            journalctl("json", "MESSAGE_ID=7fc3b9195a44b2cc4588cfa200010002", "by-id");
            journalctl("json", "TARVIK_CLASS=NET", "by-class");
            back.Add(getpid());
        },
        {{"TARVIK_CFG_LOG_FORMAT", "journal"}});
    if (scene.back().skipped)
        GTEST_SKIP() << "journald cannot run here: " << scene.back().Text(0);
    EXPECT_EQ(out.find("Tarvik - "), std::string::npos) << "a diagnostic: records lost?";

    const std::string pid = std::to_string(scene.back().value[0]);
    const char *const fields[] = {"MESSAGE",         "PRIORITY",
                                  "SYSLOG_FACILITY", "SYSLOG_IDENTIFIER",
                                  "MESSAGE_ID",      "TARVIK_APPLICATION_CODE",
                                  "TARVIK_CLASS",    "TARVIK_CLASS_NUMBER",
                                  "TARVIK_CODE",     "TARVIK_TYPE",
                                  "TARVIK_PACKAGE",  "TARVIK_SOURCE",
                                  "TARVIK_EXTRA",    "_PID"};
    std::map<std::vector<std::string>, int> expected, got;
    std::map<int, int> perCode;
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kRounds; ++k) {
            const Sent s = SentOf(t, k);
            const ClassOf c = Class(s.code);
            ++perCode[s.code];
            const std::string id = c.name.empty() ? "<none>"
                                                  : "7fc3b9195a44b2cc4588cfa2" +
                                                        Hex(unsigned(s.code)).insert(0, 3, '0');
            ++expected[{MessageOf(s), std::to_string(Severity(s.type)), "1", "orders", id, "10",
                        c.name, c.number, "0x" + Hex(unsigned(s.code)), TypeWords(s.type),
                        "DAEMON.T" + std::to_string(t), s.source.field, s.extra.field, pid}];
        }
    }
    const std::vector<Entry> entries = ParseExport(tarvik::test::ReadFile(scene.Path("export")));
    for (const Entry &entry : entries) {
        std::vector<std::string> values;
        for (const char *field : fields) {
            const auto it = entry.find(field);
            values.push_back(it == entry.end() ? "<none>" : it->second);
        }
        ++got[values];
    }
    EXPECT_EQ(entries.size(), std::size_t(kThreads * kRounds));
    std::size_t unmatched = 0;
    for (const auto &[values, count] : got)
        if (expected[values] != count && ++unmatched <= 2)
            ADD_FAILURE() << "received " << count << " times, sent " << expected[values]
                          << " times: " << testing::PrintToString(values);
    EXPECT_EQ(unmatched, 0u);

    // The queries: one JSON object per line, each of the right code.
    const std::string byId = tarvik::test::ReadFile(scene.Path("by-id"));
    const std::string byClass = tarvik::test::ReadFile(scene.Path("by-class"));
    auto count = [](const std::string &text, const std::string &what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(byId, "\n"), perCode[0x10002]);
    EXPECT_EQ(count(byId, "\"TARVIK_CODE\":\"0x10002\""), perCode[0x10002]);
    EXPECT_EQ(count(byClass, "\n"), perCode[0x10001] + perCode[0x10002]);
    EXPECT_EQ(count(byClass, "\"TARVIK_CODE\":\"0x10001\""), perCode[0x10001]);
    EXPECT_EQ(count(byClass, "\"TARVIK_CODE\":\"0x10002\""), perCode[0x10002]);
}

// ---- syslog-ng ----

// syslog-ng on the path, in the system's directories, or where .ci/run unpacks it.
std::string SyslogNg()
{
    const char *path = getenv("PATH");
    const std::string dirs =
        std::string(path ? path : "") + ":/usr/sbin:/sbin:/opt/tarvik-test/syslog-ng-core/usr/sbin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/syslog-ng";
        if (end > at && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// The directory of syslog-ng's modules under the tree its program lies in
// (<prefix>/lib/syslog-ng/<version>), where an unpacked copy needs to be told of it.
std::string ModuleDir(const std::string &program)
{
    const std::string lib = program.substr(0, program.rfind("/sbin/")) + "/lib/syslog-ng";
    DIR *dir = opendir(lib.c_str());
    std::string found;
    for (dirent *e; dir && (e = readdir(dir));)
        if (access((lib + "/" + e->d_name + "/libaffile.so").c_str(), R_OK) == 0)
            found = lib + "/" + e->d_name;
    if (dir)
        closedir(dir);
    return found;
}

// Eight threads send their records to a syslog-ng whose source is a stream socket
// (unix-stream()): every record arrives once, whole, as sent, and nothing is told lost.
TEST_F(DaemonsTest, SyslogNgStreamSource)
{
    const std::string program = SyslogNg();
    if (program.empty())
        GTEST_SKIP() << "syslog-ng is not installed (Debian package syslog-ng-core; .ci/run "
                        "unpacks it into /opt/tarvik-test/syslog-ng-core)";
    const std::string socket = scene.Path("log.sock"), received = scene.Path("received");
    const std::string log = scene.Path("syslog-ng.log");
    scene.Write("syslog-ng.conf", "@version: current\n"
                                  "source s { unix-stream(\"" +
                                      socket +
                                      "\"); };\n"
                                      "destination d { file(\"" +
                                      received +
                                      "\" template(\"$PROGRAM|$PID|$PRI|$MSG\\n\")); };\n"
                                      "log { source(s); destination(d); };\n");
    std::vector<std::string> argv = {program,
                                     "-F",
                                     "--no-caps",
                                     "-f",
                                     scene.Path("syslog-ng.conf"),
                                     "-p",
                                     scene.Path("syslog-ng.pid"),
                                     "-R",
                                     scene.Path("syslog-ng.persist"),
                                     "-c",
                                     scene.Path("syslog-ng.ctl")};
    std::vector<std::string> env;
    const std::string modules = ModuleDir(program);
    if (program.rfind("/opt/", 0) == 0 && !modules.empty()) {
        argv.push_back("--module-path=" + modules);
        env.push_back("LD_LIBRARY_PATH=" + modules.substr(0, modules.rfind('/')));
    }
    const std::string out = scene.Run(
        [&](Handback &back) {
            tarvik::test::ExitIfHung(60);
            Process daemon(argv, log, env);
            if (!WaitFor([&] { return IsSocket(socket); })) {
                back.skipped = true;
                back.Put(0, "syslog-ng did not start: " + tarvik::test::ReadFile(log));
                return;
            }
            TarvikInit("orders", 1);
            SendAll();
            WaitFor([&] {
                const std::string text = tarvik::test::FileExists(received)
                                             ? tarvik::test::ReadFile(received)
                                             : std::string();
                return std::count(text.begin(), text.end(), '\n') >= kThreads * kRounds;
            });
            daemon.Stop();
            back.Add(getpid());
        },
        {{"TARVIK_CFG_LOG_SOCKET", socket}});
    if (scene.back().skipped)
        GTEST_SKIP() << scene.back().Text(0);
    EXPECT_EQ(out.find("Tarvik - "), std::string::npos) << "a diagnostic: records lost?";

    const std::string pid = std::to_string(scene.back().value[0]);
    std::map<std::string, int> expected, got;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kRounds; ++k) {
            const Sent s = SentOf(t, k);
            ++expected["orders|" + pid + "|" + std::to_string(8 + Severity(s.type)) + "|" +
                       MessageOf(s)];
        }
    const std::string text = tarvik::test::ReadFile(received);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        ++got[text.substr(at, end - at)];
    std::size_t unmatched = 0;
    for (const auto &[line, count] : got)
        if (expected[line] != count && ++unmatched <= 2)
            ADD_FAILURE() << "received " << count << " times, sent " << expected[line]
                          << " times: " << testing::PrintToString(line);
    EXPECT_EQ(unmatched, 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kThreads * kRounds);
}

} // namespace
