// Tests of translations with TarvikCheck: a translation held to its reference sources
// (--translation), and the translators' round trip through PO files (--export-po,
// --import-po) with the real msgfmt --check and msgmerge of gettext, which the tests
// skip without them. TarvikCheck speaks English here (TARVIK_CFG_LANG set empty).
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Runs during static initialization, before any test, so every TarvikCheck started through RunTool
// inherits it; the overwrite flag 1 replaces any value the test process itself was started with.
[[maybe_unused]] const bool kEnglish = setenv("TARVIK_CFG_LANG", "", 1) == 0;

using tarvik::test::HaveTool;
using tarvik::test::Outcome;
using tarvik::test::ReadFile;
using tarvik::test::RunTool;
using tarvik::test::TempDir;
using tarvik::test::WriteFile;

// Exit statuses of TarvikCheck as the cases expect them: kSound even when warnings are printed
// (several cases below print warnings and still expect 0).
constexpr int kSound = 0;
// Errors in the inputs; also the status that --werror gives a run whose only findings are
// warnings.
constexpr int kProblem = 1;
// Arguments that are malformed or that cannot be combined, as the list in LanguagesAndFiles shows.
constexpr int kUsage = 2;

// The reference: three errors of NET, one of STORE, one without a text.
const std::string kReference = ".CLASS net 1\n"
                               "Refused \"Connection refused\"\n"
                               "Timeout \"No answer in time\"\n"
                               "Unknown \"Host unknown\"\n"
                               ".CLASS store 2\n"
                               "Full \"Disk full\"\n"
                               "Bare\n";

// Its French translation, whole and up to date.
const std::string kFrench = ".CLASS net 1\n"
                            "Refused \"Connexion refusee\"\n"
                            "#: from \"Connection refused\"\n"
                            "Timeout \"Pas de reponse a temps\"\n"
                            "#: from \"No answer in time\"\n"
                            "Unknown \"Hote inconnu\"\n"
                            "#: from \"Host unknown\"\n"
                            ".CLASS store 2\n"
                            "Full \"Disque plein\"\n"
                            "#: from \"Disk full\"\n"
                            "Bare\n";

// Runs TarvikCheck in dir with args; its standard error goes to the file "stderr".
Outcome Check(const TempDir &dir, const std::vector<std::string> &args)
{
    // "$0" is TARVIK_CHECK_PATH and "$@" the arguments appended after it, each quoted so that a
    // space or an "=" stays inside one argument. Because RunTool runs in dir, the redirection
    // writes dir/stderr, and each call overwrites it.
    std::vector<std::string> shell = {"sh", "-c", "\"$0\" \"$@\" 2>stderr", TARVIK_CHECK_PATH};
    // The appended arguments become $1, $2 and so on of the shell script.
    shell.insert(shell.end(), args.begin(), args.end());
    return RunTool(dir.path(), shell);
}

// Replaces the first occurrence of from by to in text.
std::string Edited(std::string text, const std::string &from, const std::string &to)
{
    // Only the first occurrence is replaced; every edit below targets text that occurs exactly
    // once in its input.
    const std::size_t at = text.find(from);
    // A missing pattern fails the test but does not stop it: the text comes back unchanged, and
    // the case then also fails on its expected output.
    EXPECT_NE(at, std::string::npos) << from;
    // std::string::replace returns a reference to text, which is copied into the returned value.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Each way a translation can stand to its reference, as the check tells it.
TEST(TranslationTest, CheckedAgainstTheReference)
{
    // The coverage line names the language and, in parentheses, the files that make it up; the
    // counts cover errors that have a text, so Bare is never counted and the four counts of
    // kReference always add up to 4.
    const std::string coverage = "fr (fr.err): translated: ";
    // Each case is one translation file, checked against kReference: the exact standard output
    // expected and the status without --werror.
    const struct {
        const char *label;
        std::string translation;
        std::string out;
        int status;
    } cases[] = {
        {"whole and current", kFrench, coverage + "4, stale: 0, missing: 0\n", kSound},
        {"made from another text",
         Edited(kFrench, "#: from \"No answer in time\"", "#: from \"No answer\""),
         "fr.err:4: warning: stale translation of NET.Timeout: made from \"No answer\", the "
         "reference now says \"No answer in time\"\n"
         "ref.err:3: note: reference text of NET.Timeout\n" +
             coverage + "3, stale: 1, missing: 0\n",
         kSound},
        {"without its from note", Edited(kFrench, "#: from \"Disk full\"\n", ""),
         "fr.err:9: warning: translation of STORE.Full without a #: from note: which reference "
         "text it was made from is not known\n"
         "ref.err:6: note: reference text of STORE.Full\n" +
             coverage + "3, stale: 1, missing: 0\n",
         kSound},
        {"a from note not quoted", Edited(kFrench, "#: from \"Disk full\"", "#: from Disk full"),
         "fr.err:10: warning: malformed \"from\" note: the reference text is written between "
         "double quotes, #: from \"text\"\n"
         "fr.err:9: warning: translation of STORE.Full without a #: from note: which reference "
         "text it was made from is not known\n"
         "ref.err:6: note: reference text of STORE.Full\n" +
             coverage + "3, stale: 1, missing: 0\n",
         kSound},
        {"an error without a text",
         Edited(kFrench, "Timeout \"Pas de reponse a temps\"\n#: from \"No answer in time\"\n",
                "Timeout\n"),
         "fr.err:4: warning: NET.Timeout not translated (empty text): the reference text will "
         "show\n" +
             coverage + "3, stale: 0, missing: 1\n",
         kSound},
        {"the last error of a class left out",
         Edited(kFrench, "Unknown \"Hote inconnu\"\n#: from \"Host unknown\"\n", ""),
         "ref.err:4: warning: fr: no translation of NET.Unknown (fr.err): the reference text "
         "will show\n" +
             coverage + "3, stale: 0, missing: 1\n",
         kSound},
        {"a class left out",
         Edited(kFrench, ".CLASS store 2\nFull \"Disque plein\"\n#: from \"Disk full\"\nBare\n",
                ""),
         "ref.err:5: warning: fr: class STORE missing from the translation (fr.err): its "
         "reference texts will show\n" +
             coverage + "3, stale: 0, missing: 1\n",
         kSound},
        {"a class numbered otherwise", Edited(kFrench, ".CLASS store 2", ".CLASS store 3"),
         "fr.err:8: error: class STORE numbered 3 here, 2 in the reference sources: its texts "
         "would never be read\n"
         "ref.err:5: note: STORE in the reference sources\n" +
             coverage + "3, stale: 0, missing: 1\n",
         kProblem},
        {"a class that the reference lacks", kFrench + ".CLASS http 41\nNotFound \"Introuvable\"\n",
         "fr.err:12: error: class HTTP is not in the reference sources: its texts would never be "
         "read\n" +
             coverage + "4, stale: 0, missing: 0\n",
         kProblem},
        {"two errors swapped",
         Edited(Edited(kFrench, "Refused \"Connexion refusee\"", "Timeout \"Connexion refusee\""),
                "Timeout \"Pas de reponse a temps\"", "Refused \"Pas de reponse a temps\""),
         "fr.err:2: error: error NET.Timeout is number 1 of its class, 2 in the reference "
         "sources: its code would be 0x10001 and not 0x10002, and the errors after it would be "
         "shifted alike\n"
         "ref.err:3: note: NET.Timeout in the reference sources\n" +
             coverage + "1, stale: 0, missing: 3\n",
         kProblem},
        {"an error inserted", Edited(kFrench, "Timeout \"Pas", "Retry \"Encore\"\nTimeout \"Pas"),
         "fr.err:4: error: error NET.Retry is not in the reference sources: its text would never "
         "be read\n" +
             coverage + "2, stale: 0, missing: 2\n",
         kProblem},
        {"an error added at the end", kFrench + "Extra \"En trop\"\n",
         "fr.err:12: error: error STORE.Extra is not in the reference sources: its text would "
         "never be read\n" +
             coverage + "4, stale: 0, missing: 0\n",
         kProblem},
        {"a text between the wrong quotes", Edited(kFrench, "\"Disque plein\"", "'Disque plein'"),
         "fr.err:9: error: text between ' and not between double quotes \": the text would be "
         "empty\n"
         "fr.err:9: warning: STORE.Full not translated (empty text): the reference text will "
         "show\n" +
             coverage + "3, stale: 0, missing: 1\n",
         kProblem},
    };
    // Each case gets a fresh directory holding ref.err and fr.err, so no file from one case
    // reaches another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        WriteFile(dir / "ref.err", kReference);
        WriteFile(dir / "fr.err", c.translation);
        const Outcome o = Check(dir, {"--source", "ref.err", "--translation", "fr=fr.err"});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
        // Whether the case expects a warning is read from its expected output, not stored in the
        // table.
        const bool warned = c.out.find(": warning: ") != std::string::npos;
        // Run again in the same directory: a case that warns must fail with kProblem under
        // --werror, while any other case keeps its status, e.g. "made from another text" gives 0
        // plainly and 1 with --werror, and "a class numbered otherwise" gives 1 both ways.
        const Outcome strict =
            Check(dir, {"--source", "ref.err", "--translation", "fr=fr.err", "--werror"});
        EXPECT_EQ(strict.status, warned ? kProblem : c.status) << "with --werror";
    }
}

// Several files for one language, and several languages, each with its coverage; the
// arguments that name no translation.
TEST(TranslationTest, LanguagesAndFiles)
{
    // Each of the checks below runs in this one directory; it never holds a file named fr.err.
    TempDir dir;
    WriteFile(dir / "ref.err", kReference);
    // Splitting kFrench at its STORE class puts NET and its notes in fr-net.err and STORE in
    // fr-store.err, so together they form the whole translation.
    const std::size_t store = kFrench.find(".CLASS store");
    WriteFile(dir / "fr-net.err", kFrench.substr(0, store));
    WriteFile(dir / "fr-store.err", kFrench.substr(store));
    // The German file translates Refused only; the other three errors of the reference are
    // therefore reported as missing, two one by one and STORE as a whole class.
    WriteFile(dir / "de.err", ".CLASS net 1\nRefused \"Verbindung abgelehnt\"\n"
                              "#: from \"Connection refused\"\n");
    // The two fr= options are given apart, with de= between them, yet the expected output merges
    // them into one language with both files in order, and lists fr before de as they first
    // appear.
    const Outcome o =
        Check(dir, {"--source", "ref.err", "--translation", "fr=fr-net.err", "--translation",
                    "de=de.err", "--translation", "fr=fr-store.err"});
    // Only de warns: the two fr files together cover all 4 errors with texts, while de has 1
    // translated and 3 missing, Timeout, Unknown and STORE.Full.
    EXPECT_EQ(o.out, "ref.err:3: warning: de: no translation of NET.Timeout (de.err): the "
                     "reference text will show\n"
                     "ref.err:4: warning: de: no translation of NET.Unknown (de.err): the "
                     "reference text will show\n"
                     "ref.err:5: warning: de: class STORE missing from the translation (de.err): "
                     "its reference texts will show\n"
                     "fr (fr-net.err, fr-store.err): translated: 4, stale: 0, missing: 0\n"
                     "de (de.err): translated: 1, stale: 0, missing: 3\n");
    // Missing translations are warnings, so the run still exits with kSound.
    EXPECT_EQ(o.status, kSound);

    // Each list must give kUsage, and only the status is checked, not a message. Since fr.err does
    // not exist here, the cases naming it must be refused as usage rather than as an unreadable
    // file.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"--translation", "fr.err"},
             {"--translation", "=fr.err"},
             {"--translation", "fr="},
             {"--translation", "../fr=fr.err"},
             {"--translation", "C=fr.err"},
             {"--translation", "fr=fr-net.err", "--explain", "0x10001"},
             {"--export-po", "fr", "--translation", "de=de.err"},
             {"--export-po", "POSIX"},
             {"--import-po", "fr.po"},
             {"--write-translation", "fr.err"},
         }) {
        // Names the argument list in the failure message, as the loop has no other label.
        SCOPED_TRACE(::testing::PrintToString(args));
        // Every list runs with the same reference, prepended, so only the listed arguments differ.
        std::vector<std::string> all = {"--source", "ref.err"};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(Check(dir, all).status, kUsage);
    }
}

// A PO file and what msgfmt --check says of it (empty: nothing).
std::string MsgfmtCheck(const TempDir &dir, const std::string &po)
{
    // "$0" is the PO file; 2>&1 folds msgfmt's diagnostics into the captured output, and -o
    // /dev/null discards the compiled catalogue.
    const Outcome o =
        RunTool(dir.path(), {"sh", "-c", "msgfmt --check -o /dev/null \"$0\" 2>&1", po});
    // A failure is prefixed with its status, so a failure without output still differs from the
    // empty string that means accepted.
    return o.status == 0 ? o.out : "status " + std::to_string(o.status) + ": " + o.out;
}

// The whole round trip: the export of a reference alone, translated by hand and imported;
// the export of that translation through msgmerge (with and without a change of the
// reference) and back; msgfmt --check accepts every file written.
TEST(TranslationTest, PoRoundTrip)
{
    // The round trip needs gettext's own tools; without either of them the whole test is skipped.
    if (!HaveTool("msgfmt") || !HaveTool("msgmerge"))
        GTEST_SKIP() << "no msgfmt and msgmerge (Debian package gettext)";
    TempDir dir;
    // The STORE.Full text gets a tab, a percent sign and a backslash to exercise PO escaping, and
    // three notes below it that come out as extracted comments.
    std::string reference = Edited(kReference, "\"Disk full\"\n",
                                   "\"Disk full\t(100%) \\ said\"\n#: cause The volume is full.\n"
                                   "#: action Free some space.\n#: see https://example.org/full\n");
    reference = Edited(reference, ".CLASS store 2\n", ".CLASS store 2\n#: about Storage.\n");
    WriteFile(dir / "ref.err", reference);

    // Exported without a translation, the output is a template: each message has an empty msgstr.
    Outcome o = Check(dir, {"--source", "ref.err", "--export-po", "fr"});
    ASSERT_EQ(o.status, kSound) << ReadFile(dir / "stderr");
    const std::string pot = o.out;
    // Only the header entry is compared exactly: everything up to the first blank line.
    EXPECT_EQ(pot.substr(0, pot.find("\n\n")),
              "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: ref\\n\"\n\"PO-Revision-Date: \\n\"\n"
              "\"Last-Translator: \\n\"\n\"Language-Team: \\n\"\n\"Language: fr\\n\"\n"
              "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
              "\"Content-Transfer-Encoding: 8bit\\n\"");
    // In the PO file the tab becomes \t and the backslash \\, the percent sign stays as it is, and
    // each note becomes a "#." comment with its kind before the colon.
    EXPECT_NE(pot.find("\n#. about STORE: Storage.\n#. cause: The volume is full.\n"
                       "#. action: Free some space.\n#. see: https://example.org/full\n"
                       "#: ref.err:7\nmsgctxt \"STORE.Full\"\n"
                       "msgid \"Disk full\\t(100%) \\\\ said\"\nmsgstr \"\"\n"),
              std::string::npos)
        << pot;
    // Bare has no reference text, so nothing of it appears in the export at all.
    EXPECT_EQ(pot.find("Bare"), std::string::npos) << "an error without a text has no message";
    // The template is kept as ref.pot, the reference side of the msgmerge runs below.
    WriteFile(dir / "ref.pot", pot);
    EXPECT_EQ(MsgfmtCheck(dir, "ref.pot"), "");

    // Translated by hand, one message left empty, control bytes written in each of
    // gettext's escapes: imported as the translation source.
    std::string po = Edited(pot, "msgid \"Connection refused\"\nmsgstr \"\"",
                            "msgid \"Connection refused\"\nmsgstr \"Connexion \"\n\"refusee\"");
    // The Full translation uses \t, a hex escape \x01, an octal escape \177 and \r; the import
    // turns each into its raw byte, as the expected file shows. Refused's msgstr is split over two
    // quoted strings, which the import joins into "Connexion refusee".
    po = Edited(po, "said\"\nmsgstr \"\"", "said\"\nmsgstr \"Disque\\tplein\\x01\\177\\r\"");
    // Written over the same name that the import reads next.
    WriteFile(dir / "fr.po", po);
    o = Check(dir,
              {"--source", "ref.err", "--import-po", "fr.po", "--write-translation", "fr.err"});
    // Refused and Full are translated, Timeout and Unknown have an empty msgstr and count as
    // missing: 2 and 2.
    EXPECT_EQ(o.out, "fr.err: translation written (translated: 2, stale: 0, missing: 2)\n");
    EXPECT_EQ(o.status, kSound);
    const std::string translation = ReadFile(dir / "fr.err");
    // The written file puts class names in capitals, pads each translated name to 16 columns
    // ("Refused" plus 9 spaces, "Full" plus 12), lists untranslated errors by name alone, and
    // keeps raw bytes in both the text and the from note.
    EXPECT_EQ(translation,
              "# fr translation of ref.err, written by TarvikCheck --import-po from a PO file:\n"
              "# translate there, then import again. Each \"#: from\" note holds the reference "
              "text translated.\n"
              "\n.CLASS NET 1\n"
              "Refused         \"Connexion refusee\"\n#: from \"Connection refused\"\n"
              "Timeout\nUnknown\n"
              "\n.CLASS STORE 2\n"
              "Full            \"Disque\tplein\x01\x7f\r\"\n#: from \"Disk full\t(100%) \\ said\"\n"
              "Bare\n");
    // The imported file is itself checked as a translation and must give the same counts.
    o = Check(dir, {"--source", "ref.err", "--translation", "fr=fr.err"});
    EXPECT_EQ(o.status, kSound);
    EXPECT_NE(o.out.find("fr (fr.err): translated: 2, stale: 0, missing: 2\n"), std::string::npos);

    // Exported again and merged with the reference's messages: the same translation.
    for (const char *merge : {"msgmerge -q", "msgmerge -q --previous"}) {
        // Both merge modes are run, because --previous adds "#|" lines that the import must read
        // past.
        SCOPED_TRACE(merge);
        // Exporting with the translation fills each msgstr from fr.err; merging it with the
        // unchanged template must then keep every translation.
        o = Check(dir, {"--source", "ref.err", "--translation", "fr=fr.err", "--export-po", "fr"});
        ASSERT_EQ(o.status, kSound);
        WriteFile(dir / "again.po", o.out);
        EXPECT_EQ(MsgfmtCheck(dir, "again.po"), "");
        ASSERT_EQ(
            RunTool(dir.path(), {"sh", "-c", std::string(merge) + " again.po ref.pot -o merged.po"})
                .status,
            0);
        o = Check(dir, {"--source", "ref.err", "--import-po", "merged.po", "--write-translation",
                        "back.err"});
        // Importing the merged file must give back fr.err byte for byte.
        EXPECT_EQ(o.status, kSound);
        EXPECT_EQ(ReadFile(dir / "back.err"), translation);
    }

    // The reference changes: msgmerge --previous keeps the text translated, so the
    // translation imported stays stale until the translator has looked at it.
    WriteFile(dir / "new.err",
              Edited(reference, "Connection refused", "Connection refused by peer"));
    // fr.po is exported against the old reference, so its msgid for Refused is still "Connection
    // refused".
    WriteFile(
        dir / "fr.po",
        Check(dir, {"--source", "ref.err", "--translation", "fr=fr.err", "--export-po", "fr"}).out);
    // new.pot is the template of the changed reference.
    WriteFile(dir / "new.pot", Check(dir, {"--source", "new.err", "--export-po", "fr"}).out);
    // With --previous, msgmerge marks Refused fuzzy and records its old msgctxt and msgid in "#|"
    // lines, as the search below requires.
    ASSERT_EQ(RunTool(dir.path(), {"sh", "-c", "msgmerge -q --previous fr.po new.pot -o merged.po"})
                  .status,
              0);
    const std::string merged = ReadFile(dir / "merged.po");
    EXPECT_NE(merged.find("#, fuzzy\n#| msgctxt \"NET.Refused\"\n#| msgid \"Connection refused\"\n"
                          "msgctxt \"NET.Refused\"\n"),
              std::string::npos)
        << merged;
    // Importing the fuzzy message keeps its translation but counts it as stale: Full translated 1,
    // Refused stale 1, Timeout and Unknown missing 2.
    o = Check(dir, {"--source", "new.err", "--import-po", "merged.po", "--write-translation",
                    "new-fr.err"});
    EXPECT_EQ(o.out, "new-fr.err: translation written (translated: 1, stale: 1, missing: 2)\n");
    o = Check(dir, {"--source", "new.err", "--translation", "fr=new-fr.err"});
    EXPECT_NE(o.out.find("new-fr.err:5: warning: stale translation of NET.Refused: made from "
                         "\"Connection refused\", the reference now says \"Connection refused by "
                         "peer\"\n"),
              std::string::npos)
        << o.out;
    // Exported once more: fuzzy, with the text it was made from; msgfmt accepts it.
    o = Check(dir, {"--source", "new.err", "--translation", "fr=new-fr.err", "--export-po", "fr"});
    // The stale entry goes out fuzzy again, with its from note as the "#|" msgid and its
    // translation kept, so the translator sees both texts.
    EXPECT_NE(o.out.find("#, fuzzy\n#| msgid \"Connection refused\"\nmsgctxt \"NET.Refused\"\n"
                         "msgid \"Connection refused by peer\"\nmsgstr \"Connexion refusee\"\n"),
              std::string::npos)
        << o.out;
    // The stale export must also pass msgfmt --check.
    WriteFile(dir / "stale.po", o.out);
    EXPECT_EQ(MsgfmtCheck(dir, "stale.po"), "");
}

// PO files that cannot become a translation source, or hold messages that name no error:
// each message's fault at its line. Every file that the import writes passes the check.
TEST(TranslationTest, PoFilesImported)
{
    const std::string head =
        "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // Each case is one PO file imported against kReference, with the exact output and status
    // expected.
    const struct {
        const char *label;
        std::string po;
        std::string out;
        int status;
    } cases[] = {
        {"obsolete messages and other comments",
         head + "# translator's comment\n#~ msgctxt \"NET.Refused\"\n#~ msgid \"Old\"\n"
                "#~ msgstr \"Vieux\"\n\n#. note\n#, c-format, fuzzy\n#| msgctxt \"NET.Refused\"\n"
                "#| msgid \"Connection \"\n#| \"refused\"\nmsgctxt \"NET.Refused\"\n"
                "msgid \"Connection refused\"\nmsgstr \"\"\n\"Connexion refusee\"\n",
         "out.err: translation written (translated: 0, stale: 1, missing: 3)\n", kSound},
        {"a message that names no error",
         head + "msgctxt \"NET.Gone\"\nmsgid \"Gone\"\nmsgstr \"Parti\"\n\nmsgid \"x\"\nmsgstr "
                "\"y\"\n",
         "fr.po:5: warning: msgctxt \"NET.Gone\": no error of the reference sources has that name "
         "(ignored)\n"
         "fr.po:9: warning: message without msgctxt: it names no error (ignored)\n"
         "out.err: translation written (translated: 0, stale: 0, missing: 4)\n",
         kSound},
        {"a message twice",
         head + "msgctxt \"NET.Refused\"\nmsgid \"Connection refused\"\nmsgstr \"A\"\n\n"
                "msgctxt \"NET.Refused\"\nmsgid \"Connection refused\"\nmsgstr \"B\"\n",
         "fr.po:9: error: NET.Refused translated twice\nfr.po:5: note: first translation of "
         "NET.Refused\n",
         kProblem},
        {"line breaks, quotes and NUL bytes",
         head + "msgctxt \"NET.Refused\"\nmsgid \"Connection refused\"\nmsgstr \"A\\nB\"\n\n"
                "msgctxt \"NET.Timeout\"\nmsgid \"No answer in time\"\nmsgstr \"\\\"Non\\\"\"\n\n"
                "msgctxt \"NET.Unknown\"\nmsgid \"Host unknown\"\nmsgstr \"a\\0b\"\n",
         "fr.po:5: error: the translation of NET.Refused spans several lines: a catalogue text "
         "is one line\n"
         "fr.po:9: error: the translation of NET.Timeout holds a double quote \", which would end "
         "the text: use another quotation mark\n"
         "fr.po:13: error: the translation of NET.Unknown holds a NUL byte, which would end the "
         "text\n",
         kProblem},
        {"a translation too long",
         head + "msgctxt \"NET.Refused\"\nmsgid \"Connection refused\"\nmsgstr \"" +
             std::string(256, 'x') + "\"\n",
         "fr.po:5: error: the translation of NET.Refused is 256 bytes long: it would be cut to "
         "255\n",
         kProblem},
        {"plural forms", head + "msgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"un\"\n",
         "fr.po:6: error: plural form: the texts of catalogues have none\n"
         "fr.po:7: error: plural form: the texts of catalogues have none\n",
         kProblem},
        {"another character set",
         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n",
         "fr.po:1: error: character set ISO-8859-1: the file must be in UTF-8\n", kProblem},
        {"a line of nothing known", head + "msgctxt \"NET.Refused\"\nmsgid Connection\n",
         "fr.po:6: error: malformed string: msgid Connection\n", kProblem},
        {"a stray word", head + "hello\n", "fr.po:5: error: unreadable line: hello\n", kProblem},
        {"reference texts as long as a from note can carry, and a language too long for a line",
         "msgid \"\"\nmsgstr \"Language: " + std::string(600, 'l') +
             "\\n\"\n\nmsgctxt \"NET.Refused\"\nmsgid \"" + std::string(500, 'y') +
             "\"\nmsgstr \"A\"\n",
         "out.err: translation written (translated: 0, stale: 1, missing: 3)\n", kSound},
        {"a reference text too long for a from note",
         head + "msgctxt \"NET.Refused\"\nmsgid \"" + std::string(501, 'y') + "\"\nmsgstr \"A\"\n",
         "fr.po:5: error: the reference text of NET.Refused (msgid) spans several lines, holds a "
         "double quote or a NUL byte, or is longer than 500 bytes: a #: from note cannot carry "
         "it\n",
         kProblem},
        {"a quote inside, an escape cut short, an unknown escape",
         head + "msgctxt \"NET.Refused\"\nmsgid \"Connection refused\"\nmsgstr \"a\"b\"\n\n"
                "msgctxt \"NET.Timeout\"\nmsgid \"No answer in time\"\nmsgstr \"ab\\\"\n\n"
                "msgctxt \"NET.Unknown\"\nmsgid \"Host unknown\"\nmsgstr \"\\q\"\n",
         "fr.po:7: error: malformed string: msgstr \"a\"b\"\n"
         "fr.po:11: error: malformed string: msgstr \"ab\\\\\"\n"
         "fr.po:15: error: malformed string: msgstr \"\\\\q\"\n",
         kProblem},
    };
    // Each case runs in a fresh directory, so out.err can only have been written by that case's
    // import.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        WriteFile(dir / "ref.err", kReference);
        WriteFile(dir / "fr.po", c.po);
        const Outcome o = Check(
            dir, {"--source", "ref.err", "--import-po", "fr.po", "--write-translation", "out.err"});
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.status, c.status);
        // The translation file is written only on success: a failed import leaves no out.err
        // behind.
        EXPECT_EQ(tarvik::test::FileExists(dir / "out.err"), c.status == kSound);
        // What the import writes is a translation that the check takes.
        if (c.status == kSound) {
            // Whatever the import wrote must itself be accepted as a translation of the same
            // reference.
            const Outcome check =
                Check(dir, {"--source", "ref.err", "--translation", "fr=out.err"});
            EXPECT_EQ(check.status, kSound) << check.out << ReadFile(dir / "out.err");
        }
    }
}

// A text that is not UTF-8 cannot go into a PO file: the export says which, on standard
// error, and writes nothing.
TEST(TranslationTest, ExportRefusesTextsNotInUtf8)
{
    // The byte \xe9 is not valid UTF-8 on its own. The literal is split in two because a hex
    // escape takes every following hex digit, and \xe9e would be read as one escape.
    TempDir dir;
    WriteFile(dir / "ref.err", ".CLASS net 1\nRefused \"Connexion refus\xe9"
                               "e\"\n");
    // Check sends standard error to dir/stderr, so the empty standard output means no PO text was
    // written at all.
    const Outcome o = Check(dir, {"--source", "ref.err", "--export-po", "fr"});
    EXPECT_EQ(o.out, "");
    // The diagnostic cites ref.err:2, the line of the Refused text.
    EXPECT_EQ(
        ReadFile(dir / "stderr"),
        "ref.err:2: error: the text of NET.Refused is not UTF-8: a PO file cannot carry it\n");
    EXPECT_EQ(o.status, kProblem);
}

} // namespace
