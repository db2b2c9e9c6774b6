// Tests of TarvikCheck --source and of the code lock: the real program runs in a fresh
// directory on hand-written catalogue sources and lock files, and its whole output, its
// exit status and the lock it leaves are compared.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// TarvikCheck speaks French in these tests, whatever the locale they run under; its
// children inherit the setting.
[[maybe_unused]] const bool kFrench = setenv("TARVIK_CFG_LANG", "fr", 1) == 0;

using tarvik::test::FileExists;
using tarvik::test::Outcome;
using tarvik::test::ProgramRun;
using tarvik::test::ReadFile;
using tarvik::test::RunInChild;
using tarvik::test::RunProgram;
using tarvik::test::TempDir;
using tarvik::test::WriteFile;

using namespace std::string_literals;

using Files = std::vector<std::pair<std::string, std::string>>; // name, content

// Runs TarvikCheck in dir with args.
Outcome RunCheck(const TempDir &dir, const std::vector<std::string> &args)
{
    // Only the arguments and the working directory are set; the relative names the tests pass,
    // such as app.err and app.lock, are meant to resolve inside dir.
    ProgramRun run;
    run.args = args;
    run.cwd = dir.path();
    // TARVIK_CHECK_PATH is a preprocessor macro that has to be defined when this file is compiled;
    // it names the program under test.
    return RunProgram(TARVIK_CHECK_PATH, run);
}

// Writes files into dir and checks them, in that order, with the extra arguments.
Outcome CheckFiles(const TempDir &dir, const Files &files,
                   const std::vector<std::string> &extra = {})
{
    // --source comes first, then each file name in the order of files. That order decides which
    // definition counts as first, as in SameClassInTwoSources, where db.err is named before
    // web.err.
    std::vector<std::string> args = {"--source"};
    for (const auto &[name, content] : files) {
        // The tests that reuse one directory rely on this call replacing app.err with the step's
        // source each time.
        WriteFile(dir / name, content);
        args.push_back(name);
    }
    // extra goes after the file names, so a case can pass "--" and then names that look like
    // options.
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCheck(dir, args);
}

// A class that is right, ahead of each fault, so that line numbers show.
const std::string kDb = ".CLASS db 4\nConnLost \"Connection lost\"\n";

// text in UTF-16, little-endian with its byte order mark, as some editors save it.
std::string Utf16(const std::string &text)
{
    // The two bytes FF FE are the little-endian byte order mark. Example: "A\n" becomes FF FE 41
    // 00 0A 00, which is six bytes.
    std::string utf16 = "\xff\xfe";
    for (const char c : text)
        utf16 += std::string{c, '\0'};
    return utf16;
}

std::string ManyErrors(int n)
{
    std::string errors;
    for (int i = 1; i <= n; ++i)
        errors += "E" + std::to_string(i) + "\n";
    return errors;
}

// One row of SourceFaultTest: the files, written and checked in order, the exact expected output,
// the exit status, and any arguments that follow the file names.
struct FaultCase {
    const char *name;
    Files files;
    std::string out;
    // In the table, 1 comes with any "erreur" line or with warnings under --werror, and 0 with
    // warnings alone.
    int status;
    // Defaults to empty, so most rows leave it out; it carries the missing names, "--" and
    // options.
    std::vector<std::string> extra = {};
};

// gtest calls this overload to print a parameter in failure messages. Printing only the name keeps
// large rows, such as the 65536-line source, out of the log.
void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

// An empty fixture, needed only so that TEST_P can take FaultCase parameters.
class SourceFaultTest : public ::testing::TestWithParam<FaultCase>
{
};

// Each fault alone: its exact diagnostic lines and the exit status.
TEST_P(SourceFaultTest, IsReported)
{
    const FaultCase &c = GetParam();
    // Each case gets a fresh directory, so the files of one row cannot affect another.
    TempDir dir;
    const Outcome o = CheckFiles(dir, c.files, c.extra);
    // The whole output is compared, so the order of lines, their wording and their escaping all
    // count.
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.status, c.status);
}

// The shared ending of the not-a-class-line diagnostic. Each row puts the quoted start of its line
// in front of it, with a tab shown as \t.
const std::string kNotAClassLine =
    " n'est pas une ligne de classe : le mot-cle s'ecrit .CLASS, en majuscules, au debut de la "
    "ligne ; les erreurs qui suivent rejoindraient la classe precedente\n";
// The shared ending of the out-of-range diagnostic, used by the too-large, negative and
// beyond-16-bits rows.
const std::string kOutOfRange =
    " hors de 0 a 32767 : la bibliotheque ne trouverait aucun texte de la classe\n";

const FaultCase kFaults[] = {
    {"LowerCaseClassLine",
     {{"app.err", kDb + ".class http 41\nNotFound \"Not found\"\n"}},
     "app.err:3: erreur : \".class\"" + kNotAClassLine,
     1},
    {"IndentedClassLine",
     {{"app.err", kDb + " \t.CLASS http 41\nNotFound \"Not found\"\n"}},
     "app.err:3: erreur : \" \\t.CLASS\"" + kNotAClassLine,
     1},
    {"ClassLineWithoutNumber",
     {{"app.err", kDb + ".CLASS http\nNotFound \"Not found\"\n"}},
     "app.err:3: erreur : il manque le numero de classe\n",
     1},
    {"ClassLineWithoutName",
     {{"app.err", kDb + ".CLASS  \nNotFound \"Not found\"\n"}},
     "app.err:3: erreur : il manque le nom de classe\n",
     1},
    {"SingleQuotes",
     {{"app.err", kDb + "Timeout 'No answer'\n"}},
     "app.err:3: erreur : texte entre ' et non entre guillemets droits \" : le texte serait vide\n",
     1},
    {"TypographicQuotes",
     {{"app.err", kDb + "Timeout \xe2\x80\x9cNo answer\xe2\x80\x9d\n"}},
     "app.err:3: erreur : texte entre \xe2\x80\x9c et non entre guillemets droits \" : le texte "
     "serait vide\n",
     1},
    {"FrenchQuotes",
     {{"app.err", kDb + "Timeout \xc2\xab No answer \xc2\xbb\n"}},
     "app.err:3: erreur : texte entre \xc2\xab et non entre guillemets droits \" : le texte "
     "serait vide\n",
     1},
    {"ColonAfterTheName",
     {{"app.err", kDb + "Timeout: \"No answer\"\n"}},
     "app.err:3: erreur : \":\" entre le nom et le texte : le texte serait vide\n",
     1},
    {"EqualsSignAfterBlanks",
     {{"app.err", kDb + "Timeout = \"No answer\"\n"}},
     "app.err:3: erreur : \"=\" entre le nom et le texte : le texte serait vide\n",
     1},
    {"TextWithoutQuotes",
     {{"app.err", kDb + "Timeout No answer\n"}},
     "app.err:3: erreur : texte sans guillemets apres le nom : le texte serait vide\n",
     1},
    {"NameCutShort",
     {{"app.err", kDb + "Conn-Refused \"Refused\"\n"}},
     "app.err:3: erreur : nom d'erreur coupe par \"-\" : TarvikCompile declarerait R_DB_Conn, "
     "sans texte\n",
     1},
    {"NameCutByAnAccent",
     {{"app.err", kDb + "Refus\xc3\xa9 \"Refused\"\n"}},
     "app.err:3: erreur : nom d'erreur coupe par \"\xc3\xa9\" : TarvikCompile declarerait "
     "R_DB_Refus, sans texte\n",
     1},
    {"NumberWithALetter",
     {{"app.err", ".CLASS db 4O\nConnLost\n"}},
     "app.err:1: erreur : numero de classe \"4O\" mal forme : la classe aurait le numero 4\n",
     1},
    {"NumberTooLarge",
     {{"app.err", ".CLASS db 40000\nConnLost\n"}},
     "app.err:1: erreur : numero de classe 40000" + kOutOfRange,
     1},
    {"NumberNegative",
     {{"app.err", ".CLASS db -5\nConnLost\n"}},
     "app.err:1: erreur : numero de classe -5" + kOutOfRange,
     1},
    {"NumberBeyond16Bits",
     {{"app.err", ".CLASS db 70000\nConnLost\n"}},
     "app.err:1: erreur : numero de classe 70000" + kOutOfRange,
     1},
    {"SameClassNameTwice",
     {{"app.err", kDb + ".CLASS DB 5\nTimeout\n"}},
     "app.err:3: erreur : classe DB declaree deux fois : la seconde section remplacerait les "
     "fichiers de la premiere\n"
     "app.err:1: remarque : premiere definition de la classe DB\n",
     1},
    {"SameClassNumberTwice",
     {{"app.err", kDb + ".CLASS http 4\nNotFound\n"}},
     "app.err:3: erreur : numero de classe 4 deja pris par la classe DB\n"
     "app.err:1: remarque : premiere definition du numero de classe 4\n",
     1},
    {"SameClassInTwoSources",
     {{"db.err", kDb}, {"web.err", "# web\n.CLASS http 4\nNotFound\n"}},
     "web.err:2: erreur : numero de classe 4 deja pris par la classe DB\n"
     "db.err:1: remarque : premiere definition du numero de classe 4\n",
     1},
    {"SameErrorTwice",
     {{"app.err", kDb + "Timeout\nConnLost \"Lost\"\n"}},
     "app.err:4: erreur : erreur ConnLost declaree deux fois dans la classe DB\n"
     "app.err:2: remarque : premiere definition de l'erreur ConnLost\n",
     1},
    {"MacroNamesCollide",
     {{"app.err", ".CLASS a 1\nB_C\n.CLASS a_b 2\nC\n"}},
     "app.err:4: erreur : macro R_A_B_C deja definie par l'erreur B_C de la classe A\n"
     "app.err:2: remarque : premiere definition de la macro R_A_B_C\n",
     1},
    {"ClassNameWithASlash",
     {{"app.err", ".CLASS net/db 4\nConnLost\n"}},
     "app.err:1: erreur : nom de classe \"NET/DB\" avec \"/\" : ses fichiers seraient ecrits dans "
     "un autre repertoire et son en-tete ne compilerait pas\n",
     1},
    {"ClassNameTooLong",
     {{"app.err", ".CLASS " + std::string(40, 'n') + " 4\nConnLost\n"}},
     "app.err:1: erreur : nom de classe trop long (39 caracteres au plus)\n",
     1},
    {"ErrorNameTooLong",
     {{"app.err", kDb + std::string(40, 'E') + "\n"}},
     "app.err:3: erreur : nom d'erreur trop long (39 caracteres au plus)\n",
     1},
    {"ErrorBeforeAnyClass",
     {{"app.err", "# errors\nConnLost \"Lost\"\nTimeout\n" + kDb}},
     "app.err:2: erreur : erreur declaree avant toute classe : TarvikCompile s'arreterait ici\n",
     1},
    {"LineSplitAt511Bytes",
     {{"app.err",
       kDb + "Timeout \"" + std::string(100, 't') + "\"" + std::string(401, ' ') + "\n"}},
     "app.err:3: erreur : ligne de 512 octets : elle serait lue en morceaux de 511 octets, chacun "
     "pris pour une ligne\n",
     1},
    {"TextOver255Bytes",
     {{"app.err", kDb + "Timeout \"" + std::string(256, 't') + "\"\n"}},
     "app.err:3: erreur : texte de 256 octets : il serait coupe a 255\n",
     1},
    {"MoreThan65535Errors",
     {{"app.err", ".CLASS big 9\n" + ManyErrors(65536) + ".CLASS next 10\nN\n"}},
     "app.err:65537: erreur : plus de 65535 erreurs dans la classe BIG : TarvikCompile "
     "s'arreterait ici\n",
     1},
    {"SourceNamedAsAnOutput",
     {{"DB_err.tarvik", kDb}},
     "DB_err.tarvik:1: erreur : le fichier source porte le nom DB_err.tarvik, que TarvikCompile "
     "ecrirait pour la classe DB : il serait ecrase\n",
     1},
    {"SourceMissing",
     {},
     std::string("missing.err: erreur : impossible d'ouvrir le fichier (") + strerror(ENOENT) +
         ")\n",
     1,
     {"missing.err"}},
    {"SourceUnreadable",
     {},
     std::string(".: erreur : lecture impossible (") + strerror(EISDIR) + ")\n",
     1,
     {"."}},
    // After "--", every argument is a file, even one that reads as an option.
    {"OptionAfterDoubleDash",
     {{"app.err", kDb}},
     std::string("--werror: erreur : impossible d'ouvrir le fichier (") + strerror(ENOENT) + ")\n",
     1,
     {"--", "--werror"}},
    // Warnings alone pass, unless --werror makes them count.
    {"ClassWithoutErrors",
     {{"app.err", kDb + ".CLASS later 5\n# to come\n"}},
     "app.err:3: attention : classe LATER sans erreur\n",
     0},
    {"ClassWithoutErrorsUnderWerror",
     {{"app.err", kDb + ".CLASS later 5\n# to come\n"}},
     "app.err:3: attention : classe LATER sans erreur\n",
     1,
     {"--werror"}},
    {"ClassNameNotAnIdentifier",
     {{"app.err", ".CLASS my.db 4\nConnLost\n"}},
     "app.err:1: attention : nom de classe \"MY.DB\" : des caracteres autres que lettres, chiffres "
     "et _ : ses macros ne seraient pas des identificateurs\n",
     0},
    // Bytes that silently empty a source or a text.
    {"NulByte",
     {{"app.err", kDb + "B\0 \"hidden\"\n"s}},
     "app.err:3: attention : octet nul : TarvikCompile ne lirait pas la ligne au-dela\n",
     0},
    {"Utf16Source",
     {{"app.err", Utf16(kDb)}},
     "app.err: attention : aucune classe declaree : TarvikCompile n'ecrirait aucun fichier\n"
     "app.err:1: attention : octet nul : TarvikCompile ne lirait pas la ligne au-dela\n"
     "app.err:2: attention : octet nul : TarvikCompile ne lirait pas la ligne au-dela\n"
     "app.err:3: attention : octet nul : TarvikCompile ne lirait pas la ligne au-dela\n",
     0},
    {"NoClassDeclared",
     {{"app.err", "# Errors to come.\n"}},
     "app.err: attention : aucune classe declaree : TarvikCompile n'ecrirait aucun fichier\n",
     0},
    {"QuoteLeftOpen",
     {{"app.err", kDb + "Timeout \"No answer\nRefused \"Refused\"\n"}},
     "app.err:3: attention : guillemet fermant absent : le texte va jusqu'a la fin de la ligne\n",
     0},
    // Notes that explain nothing.
    {"NoteBeforeAnyError",
     {{"app.err", ".CLASS db 4\n#: cause Too early.\n#: about The database.\nConnLost\n"}},
     "app.err:2: attention : note \"cause\" avant toute erreur : elle ne s'applique a rien\n",
     0},
    {"NotesBeforeAnyClass",
     {{"app.err", "#: about The application.\n  #: see https://example.org\n" + kDb}},
     "app.err:1: attention : note \"about\" avant toute classe : elle ne s'applique a rien\n"
     "app.err:2: attention : note \"see\" avant toute erreur : elle ne s'applique a rien\n",
     0},
    {"NoteOfAnUnknownKind",
     {{"app.err", kDb + "#: reason The server went away.\n#:cause\tIt did.\n"}},
     "app.err:3: attention : note de genre inconnu \"reason\" : les genres sont cause, action, "
     "see, about et from\n",
     0},
    {"EmptyNotes",
     {{"app.err", kDb + "#: action \t\r\n#:\n"}},
     "app.err:3: attention : note \"action\" vide\n"
     "app.err:4: attention : note vide\n",
     0},
    // --require-explanations: each error without a cause or an action, at its line.
    {"ErrorsWithoutExplanations",
     {{"app.err", kDb + "#: cause The server closed it.\nTimeout \"No answer\"\n#: action "
                        "Retry.\nRefused\n#: action Start it.\n#: cause Not started.\n"
                        ".CLASS web 5\nNotFound\n#: see https://example.org\n"}},
     "app.err:2: attention : erreur DB ConnLost sans \"#: action\"\n"
     "app.err:4: attention : erreur DB Timeout sans \"#: cause\"\n"
     "app.err:10: attention : erreur WEB NotFound sans \"#: cause\" ni \"#: action\"\n",
     0,
     {"--require-explanations"}},
    {"ErrorsWithoutExplanationsUnderWerror",
     {{"app.err", kDb}},
     "app.err:2: attention : erreur DB ConnLost sans \"#: cause\" ni \"#: action\"\n",
     1,
     {"--require-explanations", "--werror"}},
    // What the source holds reaches the terminal escaped.
    {"ControlBytesEscaped",
     {{"app.err", ".CLASS \x1b[2Jdb 4\nConnLost\n"}},
     "app.err:1: attention : nom de classe \"\\x1b[2JDB\" : des caracteres autres que lettres, "
     "chiffres et _ : ses macros ne seraient pas des identificateurs\n",
     0},
};

// The lambda makes each row's name the test name, as in Faults/SourceFaultTest.IsReported/NulByte.
// gtest refuses names that repeat or that hold characters other than letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Faults, SourceFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// What the compiler takes as meant gives no output at all.
TEST(SourceCheckTest, CleanSourcesSayNothing)
{
    // This line is 9 bytes of prefix, 255 x and a quote, 265 bytes in all, so its text is the
    // longest that is not cut. Padded with 510 - 265 = 245 blanks, the line with its newline is
    // 511 bytes, one below the 512 that LineSplitAt511Bytes reports.
    const std::string fullLine = "Longest \"" + std::string(255, 'x') + "\"";
    TempDir dir;
    // Each source line tests a limit that must pass without comment. Examples are # and *
    // comments, a blank line, a comment after a class number or a name, a tab before the text,
    // names without text, a name starting with a digit, a 39-character name, notes after their
    // error, CRLF endings, class numbers 0 and 32767, and a last line without a newline.
    const Outcome o =
        CheckFiles(dir, {{"net.err", "# Errors of the network layer\n"
                                     "* another comment\n"
                                     "\n"
                                     ".CLASS net 0 # the first class\n"
                                     "ConnRefused     \"Connection refused: it's down.\"\n"
                                     "Timeout\t\"a \\\\ backslash, dots... and 'quotes'\"\n"
                                     "NoText\n"
                                     "NoTextAgain   # a comment after the name\n"
                                     "9_lives \"a name may begin with a digit\"\n" +
                                         std::string(39, 'L') + " \"the longest name\"\n" +
                                         fullLine + std::string(510 - fullLine.size(), ' ') +
                                         "\n#: cause Every kind of note, after its error.\n"
                                         "  #: action Indented, \"quoted\" and # hashed.\n"
                                         "#:see https://example.org/errors\n"
                                         "#: about Its class.\n"},
                         {"store.err", ".CLASS store 32767\r\n"
                                       "DiskFull \"Disk full\"\r\n"
                                       "ConnRefused\r\n"
                                       "Last \"without a newline\""}});
    // Empty output means that not even a warning is printed.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 0);
}

// The lock file's text for the classes given as (class line, error lines) pairs.
const std::string kLockHead =
    "# Verrou des codes Tarvik : le numero de chaque classe et le code de chaque erreur\n"
    "# publies par les sources de catalogue. TarvikCheck --source ... --lock compare les\n"
    "# sources a ce fichier ; --update-lock y ajoute les nouvelles classes et erreurs.\n";

// One step of the lock's life: the source as it is now, the command, what it says, and
// the lock it leaves (kUnchanged: the lock before the step).
struct LockStep {
    // Shown by SCOPED_TRACE, so that a failure names its step.
    const char *what;
    std::string source;
    std::vector<std::string> args; // after --source app.err --lock app.lock
    std::string out;
    int status;
    // The exact lock text expected after the step, or one of the markers kUnchanged and kAbsent.
    std::string lockAfter;
    std::string lockBefore = ""; // written before the step when not empty
};

// A marker that no lock text in these tests equals. It means "the text read before this step".
const std::string kUnchanged = "<unchanged>";
// Used both as an expected value and in place of the text read when no lock file exists, so
// absence and content compare in one EXPECT_EQ.
const std::string kAbsent = "<absent>";

// All steps share one directory and run in order, so each step meets the lock that the step before
// it left behind.
TEST(CodeLockTest, Cycle)
{
    // Each code is the class number in the high 16 bits plus the error's position in its class,
    // counted from 1. Example: NET is class 1 and Timeout is its second error, so Timeout gets 1
    // << 16 | 2 = 0x10002.
    const std::string v1 =
        ".CLASS net 1\nRefused \"Refused\"\nTimeout \"No answer\"\n.CLASS store 2\nFull\n";
    // This holds two classes and three errors, the five additions that the first --update-lock
    // reports.
    const std::string lock1 = kLockHead +
                              "class NET 1\nerror NET Refused 0x10001\nerror NET Timeout 0x10002\n"
                              "class STORE 2\nerror STORE Full 0x20001\n";
    // BadReply added at the end of NET, and a new class before the others.
    const std::string v2 = ".CLASS top 0\nFirst\n" + v1.substr(0, v1.find(".CLASS store")) +
                           "BadReply\n.CLASS store 2\nFull\n";
    // The additions are TOP, First and BadReply, which makes 3. The earlier lines keep their
    // codes, and TOP's only error gets 0 << 16 | 1 = 0x1.
    const std::string lock2 = kLockHead +
                              "class TOP 0\nerror TOP First 0x1\n"
                              "class NET 1\nerror NET Refused 0x10001\nerror NET Timeout 0x10002\n"
                              "error NET BadReply 0x10003\n"
                              "class STORE 2\nerror STORE Full 0x20001\n";
    const std::string net = ".CLASS top 0\nFirst\n.CLASS net 1\n";
    const std::string store = ".CLASS store 2\nFull\n";
    const std::string inserted = net + "Refused\nRetry\nTimeout\nBadReply\n" + store;
    const std::string insertedOut =
        "app.err:5: erreur : erreur NET Retry ajoutee au milieu de la classe : elle prend le "
        "code 0x10002 de Timeout ; ajoutez-la a la fin de la classe\n"
        "app.err:6: erreur : code de NET Timeout change : 0x10002 dans le verrou, 0x10003 dans "
        "les sources\n"
        "app.err:7: erreur : code de NET BadReply change : 0x10003 dans le verrou, 0x10004 dans "
        "les sources\n";
    const std::string renumbered = net + "Refused\nTimeout\nBadReply\n.CLASS store 3\nFull\n";
    // %s stands for the severity: "erreur" while renumbering is refused, and "attention" once
    // --accept-renumbering is given.
    const std::string renumberedOut = "app.err:7: %s : classe STORE renumerotee : 2 dans le "
                                      "verrou, 3 dans les sources ; tous ses codes changent\n";
    // text is taken by value, so renumberedOut keeps its %s for the second use.
    const auto with = [](std::string text, const char *severity) {
        return text.replace(text.find("%s"), 2, severity);
    };

    // Only the last step sets lockBefore. Its lock has no header, a CRLF ending, a repeated error,
    // a code without 0x, an error before its class line, a repeated class and a number too large;
    // each is reported at its own lock line.
    const LockStep steps[] = {
        {"no lock yet",
         v1,
         {},
         "app.lock: erreur : verrou introuvable : creez-le avec --update-lock\n",
         1,
         kAbsent},
        {"the lock is created",
         v1,
         {"--update-lock"},
         "app.lock: verrou mis a jour (ajouts : 5, changements acceptes : 0)\n",
         0,
         lock1},
        {"the sources agree", v1, {}, "", 0, kUnchanged},
        {"nothing to record", v1, {"--update-lock"}, "", 0, kUnchanged},
        {"additions at the end pass", v2, {}, "", 0, kUnchanged},
        {"and are recorded",
         v2,
         {"--update-lock"},
         "app.lock: verrou mis a jour (ajouts : 3, changements acceptes : 0)\n",
         0,
         lock2},
        {"an insertion in the middle", inserted, {}, insertedOut, 1, kUnchanged},
        {"is not recorded",
         inserted,
         {"--update-lock"},
         insertedOut + "app.lock: erreur : verrou non mis a jour : des codes changeraient "
                       "(--accept-renumbering pour les enregistrer)\n",
         1,
         kUnchanged},
        {"a rename",
         net + "Refused\nNoAnswer\nBadReply\n" + store,
         {},
         "app.lock:8: erreur : erreur NET Timeout absente des sources (code 0x10002 dans le "
         "verrou)\n"
         "app.err:5: remarque : le code 0x10002 est maintenant celui de NoAnswer\n",
         1,
         kUnchanged},
        {"a removal",
         net + "Refused\nBadReply\n" + store,
         {},
         "app.err:5: erreur : code de NET BadReply change : 0x10003 dans le verrou, 0x10002 dans "
         "les sources\n"
         "app.lock:8: erreur : erreur NET Timeout absente des sources (code 0x10002 dans le "
         "verrou)\n"
         "app.err:5: remarque : le code 0x10002 est maintenant celui de BadReply\n",
         1,
         kUnchanged},
        {"a removal in a renumbered class",
         ".CLASS top 0\nFirst\n.CLASS net 5\nRefused\nBadReply\n" + store,
         {},
         "app.err:3: erreur : classe NET renumerotee : 1 dans le verrou, 5 dans les sources ; "
         "tous ses codes changent\n"
         "app.err:5: erreur : code de NET BadReply change : 0x10003 dans le verrou, 0x50002 dans "
         "les sources\n"
         "app.lock:8: erreur : erreur NET Timeout absente des sources (code 0x10002 dans le "
         "verrou)\n",
         1,
         kUnchanged},
        {"a class removed",
         net + "Refused\nTimeout\nBadReply\n",
         {},
         "app.lock:10: erreur : classe STORE absente des sources (numero 2 dans le verrou)\n",
         1,
         kUnchanged},
        // Reported in the lock's order of lines, not by name.
        {"two classes removed",
         store,
         {},
         "app.lock:4: erreur : classe TOP absente des sources (numero 0 dans le verrou)\n"
         "app.lock:6: erreur : classe NET absente des sources (numero 1 dans le verrou)\n",
         1,
         kUnchanged},
        {"a class renumbered", renumbered, {}, with(renumberedOut, "erreur"), 1, kUnchanged},
        {"recorded when accepted",
         renumbered,
         {"--update-lock", "--accept-renumbering"},
         with(renumberedOut, "attention") +
             "app.lock: verrou mis a jour (ajouts : 0, changements acceptes : 1)\n",
         0,
         kLockHead + "class TOP 0\nerror TOP First 0x1\n"
                     "class NET 1\nerror NET Refused 0x10001\nerror NET Timeout 0x10002\n"
                     "error NET BadReply 0x10003\n"
                     "class STORE 3\nerror STORE Full 0x30001\n"},
        {"nothing is written when warnings count",
         renumbered + ".CLASS empty 9\n",
         {"--update-lock", "--werror"},
         "app.err:9: attention : classe EMPTY sans erreur\n",
         1,
         kUnchanged},
        {"a source with errors is not compared",
         ".CLASS store 2\nFull: \"x\"\n",
         {"--update-lock"},
         "app.err:2: erreur : \":\" entre le nom et le texte : le texte serait vide\n",
         1,
         kUnchanged},
        {"a lock that cannot be read",
         v1,
         {"--update-lock"},
         "app.lock:3: erreur : erreur NET Refused deja dans le verrou\n"
         "app.lock:2: remarque : premiere definition de l'erreur Refused\n"
         "app.lock:4: erreur : ligne illisible : error NET Timeout 10002 (attendu : class CLASSE "
         "NUMERO, ou error CLASSE ERREUR 0xCODE)\n"
         "app.lock:5: erreur : erreur Full d'une classe STORE qu'aucune ligne class ne precede\n"
         "app.lock:8: erreur : classe STORE deja dans le verrou\n"
         "app.lock:7: remarque : premiere definition de la classe STORE\n"
         "app.lock:9: erreur : ligne illisible : class HUGE 12345678901 (attendu : class CLASSE "
         "NUMERO, ou error CLASSE ERREUR 0xCODE)\n",
         1,
         kUnchanged,
         "class NET 1\r\nerror NET Refused 0x10001\nerror NET Refused 0x10002\nerror NET Timeout "
         "10002\n"
         "error STORE Full 0x20001\n  # a comment\nclass STORE 2\nclass STORE 3\n"
         "class HUGE 12345678901\n"},
    };
    // One directory for every step, so the lock carries over from step to step.
    TempDir dir;
    const std::string lock = dir / "app.lock";
    for (const LockStep &step : steps) {
        SCOPED_TRACE(step.what);
        // The step's lock is written before before is read, so kUnchanged then refers to this
        // written text.
        if (!step.lockBefore.empty())
            WriteFile(lock, step.lockBefore);
        // Read before the run, so that kUnchanged can be compared against what the step started
        // with.
        const std::string before = FileExists(lock) ? ReadFile(lock) : kAbsent;
        // The lock name is relative and resolves inside dir, like app.err.
        std::vector<std::string> args = {"--lock", "app.lock"};
        args.insert(args.end(), step.args.begin(), step.args.end());
        // app.err is rewritten with the step's source each time, while the lock is left as the
        // last run made it.
        const Outcome o = CheckFiles(dir, {{"app.err", step.source}}, args);
        EXPECT_EQ(o.out, step.out);
        EXPECT_EQ(o.status, step.status);
        const std::string after = FileExists(lock) ? ReadFile(lock) : kAbsent;
        // A step that must not write has to leave the lock, or its absence, exactly as it found
        // it.
        EXPECT_EQ(after, step.lockAfter == kUnchanged ? before : step.lockAfter);
    }
}

// A lock whose new text cannot be stored (the file size limit stands for a full disk:
// the refusal comes when the buffered text is written out) stays as it was, or absent,
// and the diagnostic names that refusal.
TEST(CodeLockTest, WriteFailureKeepsTheLock)
{
    // An existing lock that lacks Timeout, so --update-lock has an addition to write.
    const std::string old = kLockHead + "class NET 1\nerror NET Refused 0x10001\n";
    // Two rounds: updating an existing lock, and creating one when none exists.
    for (const std::string &before : {old, kAbsent}) {
        SCOPED_TRACE(before == kAbsent ? "no lock yet" : "a lock to update");
        // A fresh directory for each round, so the count of directory entries at the end is exact.
        TempDir dir;
        // The paths are built from dir, because the program is started below through execv and not
        // through RunCheck.
        const std::string source = dir / "app.err", lock = dir / "app.lock";
        // Timeout is new to the lock, so --update-lock must attempt a write in both rounds.
        WriteFile(source, ".CLASS net 1\nRefused\nTimeout\n");
        if (before != kAbsent)
            WriteFile(lock, before);
        // The limits are set in the child just before execv, so they reach the program and not the
        // test process.
        const Outcome o = RunInChild([&] {
            // Soft and hard limits of zero: any write that grows a file fails with EFBIG, and the
            // program cannot raise the limit again.
            const struct rlimit none = {0, 0};
            // By default, SIGXFSZ ends a process that goes past its file size limit. Ignoring it,
            // which carries over across execv, makes the write return EFBIG instead.
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &none);
            const char *argv[] = {TARVIK_CHECK_PATH, "--source",      source.c_str(), "--lock",
                                  lock.c_str(),      "--update-lock", nullptr};
            // execv returns only on failure; the child then ends with 127, which fails the status
            // check.
            execv(TARVIK_CHECK_PATH, const_cast<char **>(argv));
            return 127;
        });
        // The diagnostic names the lock by the path it was given, followed by the EFBIG text.
        EXPECT_EQ(o.out, lock + ": erreur : impossible d'ecrire le verrou (" +
                             std::strerror(EFBIG) + ")\n");
        EXPECT_EQ(o.status, 1);
        // The refused write leaves the old text in place, or no file at all.
        EXPECT_EQ(FileExists(lock) ? ReadFile(lock) : kAbsent, before);
        // The directory should hold only app.err, or app.err and the lock, so that any temporary
        // file left behind raises the count.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  before == kAbsent ? 1 : 2)
            << "no temporary file is left";
    }
}

// A lock that cannot be opened, read or written is an error of its own, and nothing is
// written. A lock whose name leaves no room for a temporary name beside it is written in
// place.
TEST(CodeLockTest, LockFileFaults)
{
    // One class with one error, so a successful update reports 2 additions.
    const std::string source = ".CLASS net 1\nRefused\n";
    // 250 + 5 = 255 characters, the usual longest file name on Linux file systems, so no longer
    // temporary name fits beside it.
    const std::string longName = std::string(250, 'l') + ".lock";
    // Builds the expected line: the lock path, the message and the errno text in parentheses.
    const auto cannot = [](const std::string &lock, const char *what, int err) {
        return lock + ": erreur : " + what + " (" + strerror(err) + ")\n";
    };
    // Each case places an obstacle at or above the lock path, or none, and gives the arguments and
    // the exact outcome.
    const struct {
        const char *what;
        std::string lock;
        const char *kind; // what stands in the way: "file", "directory" or nothing
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {"under a regular file",
         "file/app.lock",
         "file",
         {},
         cannot("file/app.lock", "impossible d'ouvrir le verrou", ENOTDIR),
         1},
        {"a directory",
         "app.lock",
         "directory",
         {},
         cannot("app.lock", "lecture du verrou impossible", EISDIR),
         1},
        {"in a directory that does not exist",
         "none/app.lock",
         "",
         {"--update-lock"},
         cannot("none/app.lock", "impossible d'ecrire le verrou", ENOENT),
         1},
        {"no room for a temporary name",
         longName,
         "",
         {"--update-lock"},
         longName + ": verrou mis a jour (ajouts : 2, changements acceptes : 0)\n",
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A regular file named file makes the lock's parent not a directory, so opening
        // file/app.lock fails with ENOTDIR.
        if (c.kind == std::string("file"))
            WriteFile(dir / "file", "");
        // A directory at the lock's own path: the diagnostic expected is a read failure with
        // EISDIR.
        if (c.kind == std::string("directory")) {
            // ASSERT_EQ inside the loop stops the whole test, because the later checks would mean
            // nothing without the directory.
            ASSERT_EQ(mkdir((dir / c.lock).c_str(), 0700), 0);
        }
        std::vector<std::string> args = {"--lock", c.lock};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = CheckFiles(dir, {{"app.err", source}}, args);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
        // The only successful case is the long name, written in place with the header and NET's
        // two lines.
        if (c.status == 0) {
            EXPECT_EQ(ReadFile(dir / c.lock),
                      kLockHead + "class NET 1\nerror NET Refused 0x10001\n");
        } else if (!*c.kind) {
            // Only the missing-directory case reaches here. Its failed write must create nothing,
            // not even a partial lock.
            EXPECT_FALSE(FileExists(dir / c.lock));
        }
    }
}

// A configuration held to the sources as the library reads it: a class missing or numbered
// otherwise is an error with its place in both files; a later line of the same name
// renumbers, as in the library; a file that cannot be read says why. --write-config
// writes one class line per class, and an output that cannot be written leaves nothing.
TEST(SourceConfigTest, ComparedAndWritten)
{
    const std::string source = ".CLASS net 1\nRefused\n.CLASS db 4\nLost\n";
    // The error has no line in app.cfg because DB is missing there; the remark gives where the
    // source declares it.
    const std::string missingDb =
        "app.cfg: erreur : classe DB absente de la configuration : ses codes n'auraient pas "
        "de texte\napp.err:3: remarque : classe DB declaree avec le numero 4\n";
    // In the first case, a directory after a number, an extra class and an upper-case DB all pass.
    // In the second, ".class" in lower case is not a class line, so DB counts as missing. In the
    // third, the later DB line wins with 5.
    const struct {
        const char *what;
        const char *config; // nullptr: no file
        std::string out;
        int status;
    } cases[] = {
        {"every class with its number", ".CLASS net 1 /elsewhere\n.CLASS other 7\n.CLASS DB 4\n",
         "", 0},
        {"a class missing", ".CLASS net 1\n.class db 4\n", missingDb, 1},
        {"a class numbered otherwise, renumbered by a later line",
         ".CLASS net 1\n.CLASS db 4\n.CLASS db 5\n",
         "app.cfg:3: erreur : classe DB : numero 5 dans la configuration, 4 dans les sources : "
         "ses codes n'auraient pas de texte\napp.err:3: remarque : classe DB declaree avec le "
         "numero 4\n",
         1},
        {"no file", nullptr,
         "app.cfg: erreur : impossible de lire la configuration ("s + strerror(ENOENT) + ")\n", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A null config writes nothing, so reading app.cfg fails with ENOENT.
        if (c.config)
            WriteFile(dir / "app.cfg", c.config);
        // app.cfg is relative and resolves inside dir, next to app.err.
        const Outcome o = CheckFiles(dir, {{"app.err", source}}, {"--config", "app.cfg"});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
    }

    TempDir dir;
    // o is not const, because the second run below reuses it.
    Outcome o = CheckFiles(dir, {{"app.err", source}}, {"--write-config", "Tarvik.cfg"});
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.status, 0);
    // Classes come out upper-cased and in source order, NET then DB, after a three-line header.
    EXPECT_EQ(ReadFile(dir / "Tarvik.cfg"),
              "# Configuration Tarvik ecrite depuis les sources de catalogue (TarvikCheck\n"
              "# --write-config) : une ligne de classe par classe, sans repertoire, pour les\n"
              "# catalogues compiles places a cote de ce fichier.\n"
              ".CLASS NET 1\n.CLASS DB 4\n");
    // The directory none does not exist, so the configuration cannot be written.
    o = CheckFiles(dir, {{"app.err", source}}, {"--write-config", "none/Tarvik.cfg"});
    EXPECT_EQ(o.out, "none/Tarvik.cfg: erreur : impossible d'ecrire la configuration ("s +
                         strerror(ENOENT) + ")\n");
    EXPECT_EQ(o.status, 1);
    // The failed write must not create the missing directory either.
    EXPECT_FALSE(FileExists(dir / "none"));
}

} // namespace
