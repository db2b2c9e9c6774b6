// Reports as one JSON object per line (TARVIK_CFG_OUTPUT=json), for collectors that take
// a program's standard output line by line.
//
// The lines are read back by jq, an independent parser: every line must parse, give back
// each text exactly (a byte sequence that is not UTF-8 as U+FFFD), and be valid UTF-8 as
// it stands, which jq shows by echoing the raw lines unchanged.
#include "report_scene.h"

#include "tarvik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <pthread.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using tarvik::test::Env;
using tarvik::test::Handback;
using tarvik::test::Report;
using tarvik::test::ReportText;
using tarvik::test::Scene;

constexpr char R[] = "\xEF\xBF\xBD"; // U+FFFD

// The jq program on PATH, or "" when there is none.
std::string Jq()
{
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/jq";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// Runs jq with filter over the lines of file, each line read as a string (-R), printing
// raw text (-j). Fails the test when jq is missing or ends with an error.
std::string JqLines(const std::string &filter, const std::string &file)
{
    static const std::string jq = Jq();
    if (jq.empty()) {
        ADD_FAILURE() << "jq is needed to read the JSON lines (Debian package jq)";
        return "";
    }
    tarvik::test::ProgramRun run;
    run.args = {"-R", "-j", filter, file};
    const tarvik::test::Outcome outcome = tarvik::test::RunProgram(jq, run);
    EXPECT_EQ(outcome.status, 0) << "jq could not read every line of " << file;
    return outcome.out;
}

// The texts of every line of out, through jq: source, extra and body of each report.
std::vector<std::vector<std::string>> ParsedTexts(const Scene &scene, const std::string &out)
{
    const std::string file = scene.Path("lines.json");
    tarvik::test::WriteFile(file, out);
    EXPECT_TRUE(tarvik::test::SameBytes(out, JqLines(". + \"\\n\"", file)))
        << "the lines are not valid UTF-8 as they stand";
    const std::string fields =
        JqLines("fromjson | .source, \"\\u0000\", .extra, \"\\u0000\", .body, \"\\u0000\"", file);
    std::vector<std::vector<std::string>> texts;
    std::vector<std::string> report;
    for (std::size_t at = 0, end; (end = fields.find('\0', at)) != std::string::npos;
         at = end + 1) {
        report.push_back(fields.substr(at, end - at));
        if (report.size() == 3)
            texts.push_back(std::move(report)), report.clear();
    }
    return texts;
}

// The first 32 bits of the calling thread's identifier, as reports give it.
unsigned ThreadNumber()
{
    const pthread_t self = pthread_self();
    unsigned number = 0;
    memcpy(&number, &self, std::min(sizeof number, sizeof self));
    return number;
}

std::string HostName()
{
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

class JsonTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        scene.Write("Tarvik.cfg", ".CLASS net 1\n.CLASS gone 13\n.APPLICATION orders 10\n");
        scene.Write("NET_err.tarvik", "!$1\n.10001.Connection timed out\n"
                                      ".10002.tab\there \"q\" \\ \x7f \xff end\n");
    }
    Scene scene;
};

// Replaces, in each line of out, the values of "date" and "time" by <date> and <time>,
// after checking their forms: ISO 8601 with the offset, to the second and to the
// microsecond, the same second and offset in both.
std::string MaskTimes(const std::string &out)
{
    static const std::regex times("\"date\":\"([0-9T:-]{19})([+-][0-9]{2}:[0-9]{2})\","
                                  "\"time\":\"([0-9T:-]{19})\\.[0-9]{6}([+-][0-9]{2}:[0-9]{2})\"");
    std::string masked;
    std::smatch m;
    std::string rest = out;
    while (std::regex_search(rest, m, times)) {
        EXPECT_EQ(m[1].str(), m[3].str()) << "date and time of another second";
        EXPECT_EQ(m[2].str(), m[4].str()) << "date and time of another offset";
        masked += m.prefix().str() + "\"date\":\"<date>\",\"time\":\"<time>\"";
        rest = m.suffix().str();
    }
    return masked + rest;
}

// The first ISO 8601 date of out ("2026-12-10T12:27:31+05:30"), as seconds since the epoch.
time_t FirstDate(const std::string &out, const char *offsetForm, int offsetMinutes)
{
    const std::size_t at = out.find("\"date\":\"");
    if (at == std::string::npos)
        return 0;
    const std::string date = out.substr(at + 8, 25);
    struct tm t = {};
    EXPECT_EQ(strptime(date.c_str(), offsetForm, &t), date.c_str() + 25) << date;
    return timegm(&t) - offsetMinutes * 60;
}

time_t Now()
{
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

TEST_F(JsonTest, OneObjectPerReport)
{
    const std::string head = "{\"date\":\"<date>\",\"time\":\"<time>\",\"host\":\"";
    const struct {
        int code, type, err;
        const char *source, *extra;
        std::string diagnostic, fields; // the fields from "class" to "extra"
    } cases[] = {
        {0x10001, TARVIK_ERROR, 0, "net.io - connect", "host db1\nport 5432", "",
         "\"class\":\"NET\",\"class_number\":1,\"code\":65537,\"code_hex\":\"0x10001\","
         "\"type\":[\"ERROR\"],\"package\":\"NET.IO\",\"source\":\"net.io - connect\","
         "\"body\":\"Connection timed out\",\"extra\":\"host db1\\nport 5432\""},
        {-1, 31, ENOENT, nullptr, nullptr, "",
         "\"class\":\"\",\"class_number\":0,\"code\":-1,\"code_hex\":\"0xffffffff\","
         "\"type\":[\"DEBUG\",\"INFORMATION\",\"WARNING\",\"ERROR\",\"FATAL\"],\"package\":\"\","
         "\"source\":\"\",\"body\":\"" +
             std::string(strerror(ENOENT)) + "\",\"extra\":\"\""},
        {int(0x80010001u), 32, 0, "main-loop", "", "",
         "\"class\":\"\",\"class_number\":-32767,\"code\":-2147418111,\"code_hex\":"
         "\"0x80010001\",\"type\":[],\"package\":\"MAIN\",\"source\":\"main-loop\","
         "\"body\":\"\",\"extra\":\"\""},
        {0xd0001, 0, 0, "x", "y",
         "{\"diagnostic\":\"Tarvik - ErrSend() : Impossible d'ouvrir le fichier "
         "\\\"GONE_err.tarvik\\\"\",\"date\":\"<date>\",\"time\":\"<time>\","
         "\"application\":\"orders\"}\n",
         "\"class\":\"GONE\",\"class_number\":13,\"code\":851969,\"code_hex\":\"0xd0001\","
         "\"type\":[],\"package\":\"\",\"source\":\"x\",\"body\":\"\",\"extra\":\"y\""},
    };
    for (const auto &c : cases) {
        scene.Run(
            [&](Handback &back) {
                TarvikInit("orders", 0);
                back.Add(int(Now()));
                errno = c.err;
                back.Add(ErrSend(c.code, c.type, c.source, c.extra));
                back.Add(int(Now()));
                back.Add(getpid());
                back.Add(int(ThreadNumber()));
                back.Add(int(syscall(SYS_gettid)));
            },
            {{"TARVIK_CFG_OUTPUT", "json"}, {"TZ", "TST-05:30"}});
        const std::vector<int> values = scene.back().Values();
        ASSERT_EQ(values.size(), 6u);
        const std::string &out = scene.raw();
        EXPECT_EQ(MaskTimes(out),
                  c.diagnostic + head + HostName() +
                      "\",\"application\":\"orders\",\"application_code\":10,\"pid\":" +
                      std::to_string(values[3]) +
                      ",\"thread\":" + std::to_string(unsigned(values[4])) +
                      ",\"tid\":" + std::to_string(values[5]) + "," + c.fields + "}\n");
        // The date: local time 5 h 30 ahead of UTC, within the call.
        const time_t when = FirstDate(out, "%Y-%m-%dT%H:%M:%S+05:30", 5 * 60 + 30);
        EXPECT_LE(values[0], when);
        EXPECT_LE(when, values[2]);
    }
}

// The framed report stays the default, byte for byte; the values are matched without
// regard to case; a value that names no output gives one diagnostic, however many
// reports follow, and the framed report. The diagnostic shows at most 255 bytes of the
// value, so that it stays whole, newline included.
TEST_F(JsonTest, OutputValues)
{
    ReportText r;
    r.app = "orders";
    r.pkg = "NET";
    r.cls = 1;
    r.code = 0x10001;
    r.type = " ERROR";
    r.source = "net - x";
    r.body = "Connection timed out";
    const std::string framed = Report(r) + Report(r);
    const std::string line = "{\"date\":\"<date>\",\"time\":\"<time>\",";
    const std::string longValue(600, 'x');
    const std::pair<const char *, std::string> cases[] = {
        {nullptr, framed},
        {"frame", framed},
        {"", framed},
        {"xml", "Tarvik - ErrDispatch() : Valeur inconnue de TARVIK_CFG_OUTPUT (\"xml\") : "
                "rapport encadre\n" +
                    framed},
        {"Frame", framed},
        {"JSON", line + line},
        {"jSoN", line + line},
        {longValue.c_str(), "Tarvik - ErrDispatch() : Valeur inconnue de TARVIK_CFG_OUTPUT (\"" +
                                longValue.substr(0, 255) + "\") : rapport encadre\n" + framed},
    };
    for (const auto &[value, expected] : cases) {
        Env env;
        if (value)
            env.emplace_back("TARVIK_CFG_OUTPUT", value);
        const std::string out = scene.Run(
            [](Handback &) {
                TarvikInit("orders", 0);
                ErrSend(0x10001, TARVIK_ERROR, "net - x", nullptr);
                ErrSend(0x10001, TARVIK_ERROR, "net - x", nullptr);
            },
            env);
        // Of a JSON line, its head alone.
        static const std::regex tail("\"host\".*\n");
        EXPECT_EQ(std::regex_replace(MaskTimes(out), tail, ""), expected)
            << (value ? value : "unset");
    }
}

// Every byte that a text may hold, quotes, backslashes and control bytes among them, and
// valid and invalid UTF-8, read back by jq.
TEST_F(JsonTest, TextsReadBackExactly)
{
    std::string ascii, high, highReplaced;
    for (int c = 1; c < 128; ++c)
        ascii += char(c);
    for (int c = 128; c < 256; ++c)
        high += char(c), highReplaced += R;
    const std::string quotes = std::string(511, '"') + std::string(512, '\\');
    const std::string utf8 = "\xC2\x85 \xE2\x80\xA8 \xE2\x80\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5 "
                             "\xC2\xA0 \xC3\xA9 \xEF\xBF\xBF";
    const std::string mixed = "a\xF1\x80\x80\xE1\x80\xC2"
                              "b\x80"
                              "c\x80\xBF"
                              "d";
    const std::string mixedReplaced = std::string("a") + R + R + R + "b" + R + "c" + R + R + "d";
    const struct {
        int code;
        std::string source, extra;
        std::vector<std::string> texts; // read back: source, extra, body
    } cases[] = {
        {0x10001, ascii, high, {ascii, highReplaced, "Connection timed out"}},
        {0x10002,
         quotes,
         utf8,
         {quotes, utf8, std::string("tab\there \"q\" \\ \x7f ") + R + " end"}},
        {0x10001, mixed, "", {mixedReplaced, "", "Connection timed out"}},
    };
    const std::string out = scene.Run(
        [&](Handback &) {
            TarvikInit("orders", 0);
            for (const auto &c : cases)
                ErrSend(c.code, TARVIK_ERROR, c.source.c_str(), c.extra.c_str());
        },
        {{"TARVIK_CFG_OUTPUT", "json"}});
    std::vector<std::vector<std::string>> expected;
    for (const auto &c : cases)
        expected.push_back(c.texts);
    EXPECT_EQ(ParsedTexts(scene, out), expected);
}

// Eight threads report at once: each report is one whole line of its own.
TEST_F(JsonTest, ConcurrentReportsAreWholeLines)
{
    constexpr int kThreads = 8, kRounds = 60;
    auto textOf = [](int t, int k) {
        std::string text = "T" + std::to_string(t) + " - " + std::to_string(k) + " \"\n\t\\";
        for (int i = 0; i < (t * 131 + k * 37) % 1000; ++i)
            text += char(1 + (t + k + i) % 127);
        return text;
    };
    const std::string out = scene.Run(
        [&](Handback &) {
            TarvikInit("orders", 0);
            pthread_barrier_t start;
            pthread_barrier_init(&start, nullptr, kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    pthread_barrier_wait(&start);
                    for (int k = 0; k < kRounds; ++k)
                        ErrSend(0x10001, TARVIK_WARNING, textOf(t, k).c_str(),
                                textOf(k, t).c_str());
                });
            for (std::thread &thread : threads)
                thread.join();
            pthread_barrier_destroy(&start);
        },
        {{"TARVIK_CFG_OUTPUT", "json"}});
    std::map<std::vector<std::string>, int> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < kRounds; ++k)
            ++expected[{textOf(t, k), textOf(k, t), "Connection timed out"}];
    std::map<std::vector<std::string>, int> got;
    for (auto &texts : ParsedTexts(scene, out))
        ++got[texts];
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), kThreads * kRounds);
    EXPECT_TRUE(got == expected) << "reports lost, doubled or changed";
}

// Every failure that prints a diagnostic, in JSON lines: each diagnostic is a JSON object
// too, so that jq reads the whole stream; its text is that of the plain line, escaped,
// and it names the application, for the loader's diagnostics (printed while the library
// lock is held) as well.
TEST_F(JsonTest, DiagnosticsAreJsonLines)
{
    const std::string missing = scene.Path("no\"such\tdir");
    scene.Write("Tarvik.cfg", ".CLASS net 1\n.CLASS gone 13\n.CLASS dir 14\n.CLASS bad 15\n"
                              ".APPLICATION orders 10\n");
    scene.Write("BAD_err.tarvik", "!$9\n.f0001.of another class\n");
    ASSERT_EQ(mkdir(scene.Path("DIR_err.tarvik").c_str(), 0755), 0);
    const std::string noConfig =
        "Tarvik - ErrCfgInit() : Impossible de trouver le fichier \"" + missing + "/Tarvik.cfg\"";
    const struct {
        Env env;
        std::vector<std::string> diagnostics;
    } cases[] = {
        {{{"TARVIK_CFG_DIR", missing}},
         {noConfig, noConfig,
          "Tarvik - ErrSend() : Probleme a l'init de la config du package Tarvik", noConfig,
          "Tarvik - ErrGet() : Probleme a l'init de la config du package Tarvik", noConfig,
          "Tarvik - ErrGet() : Probleme a l'init de la config du package Tarvik",
          "Tarvik - ErrGet() : Taille du buffer incorrecte (0)"}},
        {{{"TARVIK_CFG_OUTPUT_FD", "x"}, {"TARVIK_CFG_RATE_LIMIT", "5"}},
         {"Tarvik - ErrDispatch() : TARVIK_CFG_OUTPUT_FD (\"x\") n'est pas un descripteur ouvert "
          "en ecriture : sortie standard",
          "Tarvik - ErrSend() : Valeur incorrecte de TARVIK_CFG_RATE_LIMIT (\"5\") : pas de limite",
          "Tarvik - ErrSend() : Impossible d'ouvrir le fichier \"GONE_err.tarvik\"",
          "Tarvik - ErrGet() : DIR_err.tarvik : fichier vide",
          "Tarvik - ErrGet() : BAD_err.tarvik : format incorrect",
          "Tarvik - ErrGet() : Taille du buffer incorrecte (0)"}},
    };
    for (const auto &c : cases) {
        Env env = c.env;
        env.emplace_back("TARVIK_CFG_OUTPUT", "json");
        const std::string out = scene.Run(
            [](Handback &) {
                char text[64];
                TarvikInit("orders", 0);
                ErrSend(0xd0001, TARVIK_ERROR, "x", nullptr);
                ErrGet(0xe0001, text, sizeof text);
                ErrGet(0xf0001, text, sizeof text);
                ErrGet(0x10001, text, 0);
            },
            env);
        const std::string file = scene.Path("lines.json");
        tarvik::test::WriteFile(file, out);
        const std::string texts = JqLines(
            "fromjson | select(.diagnostic) | .diagnostic, \" | \", .application, \"\\n\"", file);
        std::string expected;
        for (const std::string &diagnostic : c.diagnostics)
            expected += diagnostic + " | orders\n";
        EXPECT_EQ(texts, expected) << out;
    }
}

// The program leaves a line open on standard output (a progress message) when a report
// or a diagnostic comes: in JSON lines the object begins a line of its own, and the
// program's line goes on after it. Then the same with threads that print such lines
// while others report: every object is on a line of its own, whole.
TEST_F(JsonTest, ObjectsBeginLinesOfTheirOwn)
{
    std::string out = scene.Run(
        [](Handback &) {
            TarvikInit("orders", 0);
            std::printf("progress: 50%% ... ");
            ErrSend(0x10001, TARVIK_ERROR, "a - b", nullptr);
            std::printf("done\n");
            std::printf("next: ");
            ErrSend(0xd0001, TARVIK_ERROR, "a - b", nullptr);
            std::printf("done\n");
        },
        {{"TARVIK_CFG_OUTPUT", "json"}});
    static const std::regex objects("\\{[^\\n]*\\}\\n");
    EXPECT_EQ(std::regex_replace(out, objects, "<object>\n"),
              "progress: 50% ... \n<object>\ndone\nnext: \n<object>\n<object>\ndone\n");

    // Two threads print lines that stay open a little while; two others report (one
    // with a diagnostic each time) until the lines are done.
    constexpr int kLines = 300;
    out = scene.Run(
        [](Handback &back) {
            TarvikInit("orders", 0);
            std::atomic<int> printing{2};
            std::atomic<int> sent[2] = {0, 0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 2; ++t)
                threads.emplace_back([&, t] {
                    for (int k = 0; k < kLines; ++k) {
                        std::printf("progress %d %d ... ", t, k);
                        const timespec open = {0, 20 * 1000};
                        nanosleep(&open, nullptr);
                        std::printf("done\n");
                    }
                    --printing;
                });
            for (int r = 0; r < 2; ++r)
                threads.emplace_back([&, r] {
                    while (printing > 0) {
                        ErrSend(r == 0 ? 0x10001 : 0xd0001, TARVIK_ERROR, "a - b", nullptr);
                        ++sent[r];
                    }
                });
            for (std::thread &thread : threads)
                thread.join();
            back.Add(sent[0]);
            back.Add(sent[1]);
        },
        {{"TARVIK_CFG_OUTPUT", "json"}});
    const std::string file = scene.Path("lines.json");
    tarvik::test::WriteFile(file, out);
    const std::string kinds =
        JqLines("if startswith(\"{\") then fromjson | (.diagnostic // .code | tostring) + \"\\n\" "
                "elif contains(\"{\") then \"cut\\n\" else empty end",
                file);
    std::map<std::string, int> counts;
    for (std::size_t at = 0, end; (end = kinds.find('\n', at)) != std::string::npos; at = end + 1)
        ++counts[kinds.substr(at, end - at)];
    const int net = scene.back().value[0], gone = scene.back().value[1];
    EXPECT_EQ(
        counts,
        (std::map<std::string, int>{
            {"65537", net},
            {"851969", gone},
            {"Tarvik - ErrSend() : Impossible d'ouvrir le fichier \"GONE_err.tarvik\"", gone}}));
}

} // namespace
