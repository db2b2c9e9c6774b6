// Tests of what TarvikCheck makes of the notes in catalogue sources: --explain, the error
// reference (--doc) as the journal, a browser and a reader see it, and the exports
// (--export) as JSON and Python read them. The real programs run: TarvikCheck, and
// journalctl, chromium (driven by puppeteer-core under node), jq and python3 when they
// are there.
#include "MessageId.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// TarvikCheck speaks French in these tests, whatever the locale they run under; its
// children inherit the setting.
[[maybe_unused]] const bool kFrench = setenv("TARVIK_CFG_LANG", "fr", 1) == 0;

using tarvik::test::FileExists;
using tarvik::test::HaveTool;
using tarvik::test::Outcome;
using tarvik::test::ProgramRun;
using tarvik::test::ReadFile;
using tarvik::test::RunProgram;
using tarvik::test::RunTool;
using tarvik::test::TempDir;
using tarvik::test::WriteFile;

constexpr int kSound = 0;
constexpr int kProblem = 1;
constexpr int kUsage = 2;

// Two classes, explained more or less.
const std::string kNet = ".CLASS net 1\n"
                         "#: about Calls to other services.\n"
                         "Refused \"Connection refused\"\n"
                         "#: cause The service is down.\n"
                         "#: action Start it.\n"
                         "Timeout \"No answer in time\"\n"
                         "#: cause The service is too slow,\n"
                         "#: cause or the network loses packets.\n"
                         "#: action Retry later.\n"
                         "#: see https://example.org/timeout\n"
                         "#: see man:orderd(8)\n"
                         "Bare\n";
const std::string kStore =
    "# The data.\n.CLASS store 2\nFull \"Disk full\"\n#: action Free some space.\n";

// Runs TarvikCheck in dir with args.
Outcome Check(const TempDir &dir, const std::vector<std::string> &args)
{
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path();
    return RunProgram(TARVIK_CHECK_PATH, run);
}

// Runs TarvikCheck in dir with args, its standard output going to the file out.
Outcome CheckInto(const TempDir &dir, const std::string &out, const std::vector<std::string> &args)
{
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path();
    run.output = out;
    WriteFile(out, "");
    return RunProgram(TARVIK_CHECK_PATH, run);
}

// A directory with net.err and store.err.
struct Sources : TempDir {
    Sources()
    {
        WriteFile(*this / "net.err", kNet);
        WriteFile(*this / "store.err", kStore);
    }
};

const std::string kTimeout = "R_NET_Timeout\n"
                             "  classe : NET (1)\n"
                             "  a propos de la classe : Calls to other services.\n"
                             "  code : 0x10002 (65538)\n"
                             "  nom : NET.Timeout\n"
                             "  texte : No answer in time\n"
                             "  cause : The service is too slow, or the network loses packets.\n"
                             "  action : Retry later.\n"
                             "  voir : https://example.org/timeout\n"
                             "  voir : man:orderd(8)\n"
                             "  source : net.err:6\n";

// Every form of a code names the same error; an error without notes says so; a name that
// no source defines is a clear failure.
TEST(ReferenceTest, ExplainEachFormOfACode)
{
    const std::string none = " : aucune des sources ne definit cette erreur\n";
    const struct {
        const char *code;
        std::string out;
        int status;
    } cases[] = {
        {"0x10002", kTimeout, kSound},
        {"65538", kTimeout, kSound},
        {"R_NET_Timeout", kTimeout, kSound},
        {"NET.Timeout", kTimeout, kSound},
        {"net.Timeout", kTimeout, kSound},
        {"0x20001",
         "R_STORE_Full\n  classe : STORE (2)\n  code : 0x20001 (131073)\n  nom : STORE.Full\n"
         "  texte : Disk full\n  cause : (aucune)\n  action : Free some space.\n"
         "  source : store.err:3\n",
         kSound},
        {"R_NET_Bare",
         "R_NET_Bare\n  classe : NET (1)\n  a propos de la classe : Calls to other services.\n"
         "  code : 0x10003 (65539)\n  nom : NET.Bare\n  texte : \n  cause : (aucune)\n"
         "  action : (aucune)\n  source : net.err:12\n",
         kSound},
        {"0x10004", "0x10004" + none, kProblem},
        {"-1", "-1" + none, kProblem},
        {"R_NET_Nope", "R_NET_Nope" + none, kProblem},
        {"NET.timeout", "NET.timeout" + none, kProblem},
        {"Timeout", "Timeout" + none, kProblem},
        {"R_NET_\x1b[2J", "R_NET_\\x1b[2J" + none, kProblem},
    };
    Sources dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const Outcome o = Check(dir, {"--source", "net.err", "store.err", "--explain", c.code});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
    }
}

// The outputs come from sources that pass the check, or not at all: the findings then
// stand alone (on standard error for a document, which keeps standard output for the
// document only). Options that cannot go together are a usage error.
TEST(ReferenceTest, OutputsNeedSoundSourcesAndTheirOptions)
{
    Sources dir;
    WriteFile(dir / "bad.err", ".CLASS bad 1\nE\n");
    const std::string taken = "bad.err:1: erreur : numero de classe 1 deja pris par la classe NET\n"
                              "net.err:1: remarque : premiere definition du numero de classe 1\n";
    Outcome o = Check(dir, {"--source", "net.err", "bad.err", "--explain", "R_NET_Timeout"});
    EXPECT_EQ(o.out, taken);
    EXPECT_EQ(o.status, kProblem);
    for (const char *format : {"--doc", "--export"}) {
        SCOPED_TRACE(format);
        o = RunTool(dir.path(), {"sh", "-c", "\"$0\" \"$@\" 2>&1 >out", TARVIK_CHECK_PATH,
                                 "--source", "net.err", "bad.err", format,
                                 format == std::string("--doc") ? "html" : "json"});
        EXPECT_EQ(o.out, taken) << "the findings, on standard error";
        EXPECT_EQ(o.status, kProblem);
        EXPECT_EQ(ReadFile(dir / "out"), "") << "nothing on standard output";
    }
    o = Check(dir, {"--source", "net.err", "--require-explanations", "--werror", "--doc", "md"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, kProblem);

    const std::vector<std::vector<std::string>> usage = {
        {"--doc", "pdf"},
        {"--export", "xml"},
        {"--doc", "md", "--export", "json"},
        {"--explain", "1", "--explain", "2"},
        {"--explain", "1", "--lock", "app.lock"},
        {"--export", "json", "--lock", "app.lock"},
        {"--doc", "md", "--lock", "app.lock", "--update-lock"},
        {"--doc"},
    };
    for (const auto &args : usage) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> all = {"--source", "net.err"};
        all.insert(all.end(), args.begin(), args.end());
        o = Check(dir, all);
        EXPECT_EQ(o.out.rfind("\nUsage : TarvikCheck", 0), 0u) << o.out;
        EXPECT_EQ(o.status, kUsage);
    }
}

// The Markdown reference: a section per class, a row per error with its anchor, and with
// a lock, the codes withdrawn since (a removed error, and a class renumbered whose old
// codes went).
TEST(ReferenceTest, MarkdownWithTheCodesWithdrawn)
{
    Sources dir;
    WriteFile(dir / "app.lock", "class NET 1\nerror NET Refused 0x10001\nerror NET Gone 0x10005\n"
                                "class STORE 3\nerror STORE Full 0x30001\n");
    const Outcome o =
        Check(dir, {"--source", "net.err", "store.err", "--lock", "app.lock", "--doc", "md"});
    EXPECT_EQ(
        o.out,
        "# Reference des erreurs : net\n"
        "\n"
        "Sources : net.err, store.err. 4 erreurs dans 2 classes.\n"
        "\n"
        "## Classe NET (1)\n"
        "\n"
        "Calls to other services.\n"
        "\n"
        "| Code | Nom | Texte | Cause | Action | Voir |\n"
        "| --- | --- | --- | --- | --- | --- |\n"
        "| <a id=\"R_NET_Refused\"></a>`0x10001` (65537) | `R_NET_Refused` | Connection refused "
        "| The service is down. | Start it. |  |\n"
        "| <a id=\"R_NET_Timeout\"></a>`0x10002` (65538) | `R_NET_Timeout` | No answer in time "
        "| The service is too slow, or the network loses packets. | Retry later. | "
        "<https://example.org/timeout><br>man:orderd(8) |\n"
        "| <a id=\"R_NET_Bare\"></a>`0x10003` (65539) | `R_NET_Bare` |  |  |  |  |\n"
        "\n"
        "## Classe STORE (2)\n"
        "\n"
        "| Code | Nom | Texte | Cause | Action | Voir |\n"
        "| --- | --- | --- | --- | --- | --- |\n"
        "| <a id=\"R_STORE_Full\"></a>`0x20001` (131073) | `R_STORE_Full` | Disk full |  | "
        "Free some space. |  |\n"
        "\n"
        "## Codes retires depuis le verrou\n"
        "\n"
        "| Code | Nom |\n"
        "| --- | --- |\n"
        "| `0x10005` (65541) | `R_NET_Gone` |\n"
        "| `0x30001` (196609) | `R_STORE_Full` |\n");
    EXPECT_EQ(o.status, kSound);
}

// Texts and notes holding what each format gives a meaning to (a leading dot, quotes,
// backslashes, markup, entities) come out as written, a tab as a blank and a control
// character as U+FFFD, and the codes withdrawn since a lock
// are listed, or said to be none, in every format; groff reads the page without a warning.
TEST(ReferenceTest, EveryFormatShowsOddTextsAsWritten)
{
    TempDir dir;
    WriteFile(dir / "odd.err", ".CLASS odd 4\n#: about .TH and 'quote\n"
                               "Slash \".br \\back <b>&amp; 'x' -n\tend\x01\"\n"
                               "#: cause He said \"no\" \\ then .SH left.\n");
    WriteFile(dir / "gone.lock", "class ODD 4\nerror ODD Slash 0x40001\nerror ODD Gone 0x40002\n");
    WriteFile(dir / "same.lock", "class ODD 4\nerror ODD Slash 0x40001\n");
    const bool groff = HaveTool("groff");
    const struct {
        const char *format;
        std::vector<std::string> text, gone, none; // fragments of the output
    } cases[] = {
        {"md",
         {".TH and 'quote", ".br \\\\back \\<b\\>\\&amp; 'x' -n end\uFFFD |",
          "He said \"no\" \\\\ then .SH left."},
         {"| `0x40002` (262146) | `R_ODD_Gone` |"},
         {"## Codes retires depuis le verrou\n\nAucun.\n"}},
        {"html",
         {".TH and &#39;quote", ".br \\back &lt;b&gt;&amp;amp; &#39;x&#39; -n end\uFFFD<",
          "He said &quot;no&quot; \\ then .SH left."},
         {"<code>R_ODD_Gone</code>"},
         {"<h2>Codes retires depuis le verrou</h2>\n<p>Aucun.</p>"}},
        // The page as groff shows it, blanks and line ends as single spaces.
        {"man",
         {".TH and 'quote", ".br \\back <b>&amp; 'x' -n end", "He said \"no\" \\ then .SH left."},
         {"CODES RETIRES DEPUIS LE VERROU 0x40002 R_ODD_Gone"},
         {"CODES RETIRES DEPUIS LE VERROU Aucun."}},
    };
    for (const auto &c : cases) {
        if (c.format == std::string("man") && !groff)
            continue;
        for (const char *lock : {"gone.lock", "same.lock"}) {
            SCOPED_TRACE(std::string(c.format) + " " + lock);
            const Outcome o = CheckInto(dir, dir / "out",
                                        {"--source", "odd.err", "--lock", lock, "--doc", c.format});
            ASSERT_EQ(o.status, kSound);
            std::string shown = ReadFile(dir / "out");
            if (c.format == std::string("man")) {
                const Outcome warnings =
                    RunTool(dir.path(), {"sh", "-c", "groff -man -ww -z out 2>&1"});
                EXPECT_EQ(warnings.out, "");
                shown = RunTool(dir.path(), {"sh", "-c",
                                             "groff -man -Tascii -rLL=300n -rHY=0 -P-c -P-b -P-u "
                                             "out | tr -s ' \\n' '  '"})
                            .out;
            }
            for (const auto *fragments :
                 {&c.text, lock == std::string("gone.lock") ? &c.gone : &c.none})
                for (const std::string &fragment : *fragments)
                    EXPECT_NE(shown.find(fragment), std::string::npos) << fragment << "\n" << shown;
        }
    }
}

// The journal catalogue, installed in a private root, is accepted by journalctl
// --update-catalog, and each error's entry is found under its message id: the id that
// the library's journal records carry for the same class and code (MessageId.h).
TEST(ReferenceTest, JournalCatalogue)
{
    if (!HaveTool("journalctl"))
        GTEST_SKIP() << "no journalctl (Debian package systemd)";
    Sources dir;
    const std::string catalogs = dir / "root/usr/lib/systemd/catalog";
    std::filesystem::create_directories(catalogs);
    ASSERT_EQ(CheckInto(dir, catalogs + "/net-errors.catalog",
                        {"--source", "net.err", "store.err", "--doc", "journal"})
                  .status,
              kSound);

    const std::string root = "--root=" + dir / "root";
    Outcome o = RunTool(dir.path(), {"journalctl", root, "--update-catalog"});
    ASSERT_EQ(o.status, 0) << o.out;
    ASSERT_TRUE(FileExists(dir / "root/var/lib/systemd/catalog/database"));

    char id[tarvik::kMessageIdSize];
    tarvik::FormatMessageId("NET", 0x10002, id);
    // The formula must not change: catalogues and records of other versions meet here.
    EXPECT_STREQ(id, "7fc3b9195a44b2cc4588cfa200010002");
    o = RunTool(dir.path(), {"journalctl", root, "--dump-catalog", id});
    EXPECT_EQ(o.out, "-- 7fc3b9195a44b2cc4588cfa200010002\n"
                     "Subject: No answer in time\n"
                     "Defined-By: net\n"
                     "Documentation: https://example.org/timeout\n"
                     "Documentation: man:orderd(8)\n"
                     "\n"
                     "Erreur R_NET_Timeout, code 0x10002 (65538), de la classe NET (1).\n"
                     "Classe NET : Calls to other services.\n"
                     "\n"
                     "Cause : The service is too slow, or the network loses packets.\n"
                     "\n"
                     "Action : Retry later.\n"
                     "\n");
    EXPECT_EQ(o.status, 0);
    tarvik::FormatMessageId("STORE", 0x20001, id);
    o = RunTool(dir.path(), {"journalctl", root, "--dump-catalog", id});
    EXPECT_NE(o.out.find("Subject: Disk full\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nAction : Free some space.\n"), std::string::npos) << o.out;
}

// The HTML page in a real headless chromium: every code has its row, the search box keeps
// the rows whose codes (in either form), names or words match, and an anchor brings its
// row into view, below the search bar. Nothing is fetched from anywhere. A screenshot is
// left in the build tree for a person to look at.
TEST(ReferenceTest, HtmlPageInABrowser)
{
    const std::string node = TARVIK_SOURCE_DIR "/tests/node";
    if (!HaveTool("node") || !FileExists("/usr/bin/chromium") ||
        !FileExists(node + "/node_modules/puppeteer-core/package.json"))
        GTEST_SKIP() << "needs node, /usr/bin/chromium (Debian package chromium) and "
                        "puppeteer-core: npm install --prefix tests/node";
    Sources dir;
    std::string big = ".CLASS big 3\n#: about Many errors, so that the page scrolls.\n";
    std::string rows = "R_NET_Refused R_NET_Timeout R_NET_Bare R_STORE_Full";
    for (int i = 1; i <= 150; ++i) {
        big += "E" + std::to_string(i) + " \"Error number " + std::to_string(i) + "\"\n";
        rows += " R_BIG_E" + std::to_string(i);
    }
    big += "Html \"<b>bold</b> & 'quoted' <script>document.title=1</script>\"\n"
           "#: see javascript:alert(1)\n";
    rows += " R_BIG_Html";
    WriteFile(dir / "big.err", big);
    ASSERT_EQ(CheckInto(dir, dir / "errors.html",
                        {"--source", "net.err", "store.err", "big.err", "--doc", "html"})
                  .status,
              kSound);

    const Outcome o = RunTool(dir.path(), {"node", node + "/html_page.mjs", "errors.html",
                                           TARVIK_TEST_OUTPUT_DIR "/reference_page.png",
                                           "R_BIG_E140", "0x10002", "65538", "net.timeout",
                                           "NO ANSWER", "packets", "0x3009", "<b> &", "zzz"});
    EXPECT_EQ(o.out,
              "rows: " + rows +
                  "\n"
                  "search \"0x10002\": R_NET_Timeout\n"
                  "search \"65538\": R_NET_Timeout\n"
                  "search \"net.timeout\": R_NET_Timeout\n"
                  "search \"NO ANSWER\": R_NET_Timeout\n"
                  "search \"packets\": R_NET_Timeout\n"
                  "search \"0x3009\": R_BIG_E144 R_BIG_E145 R_BIG_E146 R_BIG_E147 R_BIG_E148 "
                  "R_BIG_E149 R_BIG_E150 R_BIG_Html\n"
                  "search \"<b> &\": R_BIG_Html\n"
                  "search \"zzz\": \n"
                  "anchor R_BIG_E140: scrolled=true visible=true target=true\n"
                  "requests: none, errors: none\n");
    EXPECT_EQ(o.status, 0);
}

// Texts as they come out of the JSON export: valid UTF-8 unchanged, control characters
// escaped and read back, and each invalid sequence as U+FFFD, as in the JSON reports.
TEST(ReferenceTest, JsonExportValidatesAndRoundTrips)
{
    const std::string node = TARVIK_SOURCE_DIR "/tests/node";
    std::string everyByte, readBack;
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '"') {
            everyByte += char(b);
            readBack += b < 0x80 ? std::string(1, char(b)) : "\xEF\xBF\xBD";
        }
    const std::string valid = "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80 \xE2\x80\xA8 \xC2\x85";
    const std::string cut = "\xE2\x9C \xF0\x9F\x98 \xED\xA0\x80 \xC0\xAF";
    const std::string cutBack = "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
                                "\xEF\xBF\xBD\xEF\xBF\xBD";
    TempDir dir;
    WriteFile(dir / "app.err", ".CLASS app 7\nBytes \"" + everyByte +
                                   "\"\n#: cause a\x1b[31mb\x7f" + valid + "\n#: action " + cut +
                                   " end\nPlain \"" + valid +
                                   "\"\n#: see https://example.org/?q=\"x\"\n");
    ASSERT_EQ(CheckInto(dir, dir / "app.json", {"--source", "app.err", "--export", "json"}).status,
              kSound);

    if (HaveTool("jq")) {
        const Outcome o = RunTool(dir.path(), {"jq", "-j",
                                               ".classes[].errors[] | .text, \"\\n\", "
                                               ".cause, \"\\n\", .action, \"\\n\", "
                                               "(.see | join(\" \")), \"\\n\"",
                                               "app.json"});
        EXPECT_EQ(o.out, readBack + "\na\x1b[31mb\x7f" + valid + "\n" + cutBack + " end\n\n" +
                             valid + "\n\n\nhttps://example.org/?q=\"x\"\n");
        EXPECT_EQ(o.status, 0);
    }
    if (!HaveTool("node") || !FileExists(node + "/node_modules/ajv/package.json"))
        GTEST_SKIP() << "needs node and ajv to validate against the schema: npm install "
                        "--prefix tests/node";
    const Outcome o =
        RunTool(dir.path(), {"node", node + "/validate_json.mjs",
                             TARVIK_SOURCE_DIR "/docs/catalogue-export.schema.json", "app.json"});
    EXPECT_EQ(o.out, "valid\n");
    EXPECT_EQ(o.status, 0);
}

// The Python module imports, its constants are the C header's macros with their values,
// and NAMES maps every code of the header to its macro, also those of a class whose
// name makes no identifier.
TEST(ReferenceTest, PythonModuleMatchesTheHeaders)
{
    if (!HaveTool("python3"))
        GTEST_SKIP() << "no python3";
    Sources dir;
    WriteFile(dir / "odd.err", ".CLASS my.db 3\nX \"x\"\n");
    std::string expected, names;
    for (const char *source : {"net.err", "store.err", "odd.err"}) {
        ProgramRun compile;
        compile.args = {source};
        compile.cwd = dir.path();
        ASSERT_EQ(RunProgram(TARVIK_COMPILE_PATH, compile).status, 0);
    }
    const std::regex define("#define (R_\\S+) 0x([0-9a-f]+)");
    for (const char *header : {"NET_err.h", "STORE_err.h", "MY.DB_err.h"}) {
        const std::string text = ReadFile(dir / header);
        for (std::sregex_iterator m(text.begin(), text.end(), define), end; m != end; ++m) {
            const std::string name = (*m)[1], value = "0x" + (*m)[2].str();
            if (name.find('.') == std::string::npos)
                expected += name + " " + value + "\n";
            names += value + " " + name + "\n";
        }
    }
    ASSERT_EQ(CheckInto(dir, dir / "codes.py",
                        {"--source", "net.err", "store.err", "odd.err", "--export", "python"})
                  .status,
              kSound);
    const Outcome o = RunTool(dir.path(), {"python3", "-c",
                                           "import codes\n"
                                           "for k, v in vars(codes).items():\n"
                                           "    if k.startswith('R_'): print(k, hex(v))\n"
                                           "for v, k in codes.NAMES.items(): print(hex(v), k)\n"});
    EXPECT_EQ(o.out, expected + names);
    EXPECT_EQ(o.status, 0);
}

} // namespace
