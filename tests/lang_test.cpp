// Tests of the texts in the user's language: which language's catalogue gives each text
// under every setting of the locale variables, the fallback message by message, the
// translations that cannot be used, the edits seen on the next call, ErrGetLang beside the
// process's languages, threads and fork.
//
// Link-time seams: this program is linked with --wrap=clock_gettime (the library's clock
// can run ahead, so that a directory made a moment ago counts as settled and is
// remembered), --wrap=fdopendir (the reads of a directory are counted) and
// --wrap=pthread_mutex_lock (LockSeam.h: a thread stops right after it has taken a lock).
#include "LanguageFolders.h"
#include "LockSeam.h"
#include "report_scene.h"

#include "tarvik.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace seam
{
std::atomic<int> clockAheadSeconds{0};
std::atomic<long> directoryReads{0};
} // namespace seam

extern "C" {
int __real_clock_gettime(clockid_t clock, struct timespec *t);
DIR *__real_fdopendir(int fd);

int __wrap_clock_gettime(clockid_t clock, struct timespec *t)
{
    const int result = __real_clock_gettime(clock, t);
    if (result == 0 && clock == CLOCK_REALTIME)
        t->tv_sec += seam::clockAheadSeconds.load();
    return result;
}

DIR *__wrap_fdopendir(int fd)
{
    seam::directoryReads.fetch_add(1);
    return __real_fdopendir(fd);
}
}

namespace
{

using tarvik::test::Env;
using tarvik::test::Handback;
using tarvik::test::Report;
using tarvik::test::ReportText;
using tarvik::test::Scene;

constexpr char kOutOfMemory[] = "Out of memory";
constexpr char kDiskFull[] = "Disk full";
constexpr char kNoRoute[] = "No route";
constexpr char kFrOutOfMemory[] = "Memoire epuisee";
constexpr char kFrDiskFull[] = "Disque plein";

constexpr int kCodes[] = {0xc0001, 0xc0002, 0xc0003};

// The default catalogue of class DEMO and its translations: fr leaves c0003 empty (not
// translated), fr_CA and sr_RS@latin translate c0001 alone, de c0001 and c0002.
void WriteCatalogues(Scene &scene)
{
    scene.Write("Tarvik.cfg", ".CLASS demo 12\n");
    scene.Write("DEMO_err.tarvik",
                "!$c\n.c0001.Out of memory\n.c0002.Disk full\n.c0003.No route\n");
    const struct {
        const char *language, *catalogue;
    } translations[] = {
        {"fr", "!$c\n.c0001.Memoire epuisee\n.c0002.Disque plein\n.c0003.\n"},
        {"fr_CA", "!$c\n.c0001.Plus de memoire\n"},
        {"de", "!$c\n.c0001.Speicher erschoepft\n.c0002.Platte voll\n"},
        {"sr_RS@latin", "!$c\n.c0001.Nema memorije\n"},
    };
    for (const auto &t : translations) {
        mkdir(scene.Path(t.language).c_str(), 0755);
        scene.Write(std::string(t.language) + "/DEMO_err.tarvik", t.catalogue);
    }
}

// ErrGet's text for code, or "<result> <text>" when ErrGet returns other than 0.
std::string Get(int code)
{
    char text[256];
    const int result = ErrGet(code, text, sizeof text);
    return result == 0 ? text : std::to_string(result) + " " + text;
}

// The texts of kCodes, one after the other, separated by "|".
std::string Texts(const std::function<std::string(int)> &get)
{
    std::string texts;
    for (const int code : kCodes)
        texts += (texts.empty() ? "" : "|") + get(code);
    return texts;
}

// Every setting of the locale variables against the text of each code: TARVIK_CFG_LANG
// alone when set, else LANGUAGE under a locale that is not C or POSIX, else the locale of
// LC_ALL, LC_MESSAGES or LANG (the first set and not empty); each entry also tried without
// its codeset, modifier and country; an empty translation, or a code that a translation
// lacks, gives the next language's text.
TEST(LangTest, LocaleSettingsChooseTheTexts)
{
    const std::string fr = std::string(kFrOutOfMemory) + "|" + kFrDiskFull + "|" + kNoRoute;
    const std::string none = std::string(kOutOfMemory) + "|" + kDiskFull + "|" + kNoRoute;
    const std::string de = std::string("Speicher erschoepft|Platte voll|") + kNoRoute;
    const std::string frCa = std::string("Plus de memoire|") + kFrDiskFull + "|" + kNoRoute;
    const struct {
        Env env;
        std::string texts;
    } cases[] = {
        {{}, none},
        {{{"TARVIK_CFG_LANG", "fr"}}, fr},
        {{{"TARVIK_CFG_LANG", "fr_CA"}}, frCa},
        {{{"TARVIK_CFG_LANG", "de:fr"}}, de},
        {{{"TARVIK_CFG_LANG", "it::fr"}}, fr},
        {{{"TARVIK_CFG_LANG", ""}, {"LANG", "fr_FR.UTF-8"}}, none},
        {{{"TARVIK_CFG_LANG", "C:fr"}}, none},
        {{{"TARVIK_CFG_LANG", "../fr:./fr:.."}}, none},
        {{{"TARVIK_CFG_LANG", "de"}, {"LANGUAGE", "fr"}, {"LANG", "fr_FR"}}, de},
        {{{"LANG", "fr_FR.UTF-8"}}, fr},
        {{{"LANG", "fr_CA.ISO-8859-1"}}, frCa},
        {{{"LANG", "de_DE.UTF-8@euro"}}, de},
        {{{"LANG", "sr_RS.UTF-8@latin"}},
         std::string("Nema memorije|") + kDiskFull + "|" + kNoRoute},
        {{{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, de},
        {{{"LC_ALL", "fr_FR"}, {"LC_MESSAGES", "de_DE"}}, fr},
        {{{"LC_MESSAGES", "fr_CA.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, frCa},
        {{{"LC_ALL", ""}, {"LANG", "de_DE"}}, de},
        {{{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}}, de},
        {{{"LANGUAGE", "fr_CA:de"}, {"LANG", "it_IT"}}, frCa},
        {{{"LANGUAGE", ""}, {"LANG", "fr_FR"}}, fr},
        {{{"LANGUAGE", "fr"}}, none},
        {{{"LANGUAGE", "fr"}, {"LANG", "C"}}, none},
        {{{"LANGUAGE", "fr"}, {"LANG", "C.UTF-8"}}, none},
        {{{"LANGUAGE", "fr"}, {"LC_ALL", "POSIX"}, {"LANG", "de_DE"}}, none},
        {{{"LANG", "POSIX"}}, none},
    };
    Scene scene;
    WriteCatalogues(scene);
    for (const auto &c : cases) {
        const std::string out = scene.Run([](Handback &back) { back.Put(0, Texts(Get)); }, c.env);
        std::string shown;
        for (const auto &[name, value] : c.env)
            shown += name + "=\"" + value + "\" ";
        EXPECT_EQ(out, "") << shown;
        EXPECT_EQ(scene.back().Text(0), c.texts) << shown;
    }
}

// The bounds of a list of languages: at most kMaxLanguages names, each a folder's name of
// at most kLanguageNameMax bytes; a form that would be longer is left out, the others of
// its entry kept.
TEST(LangTest, LanguageListBounds)
{
    const std::string longest(tarvik::kLanguageNameMax, 'l');
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += (i ? ":" : "") + std::string("l") + std::to_string(i);
    const struct {
        std::string value;
        std::vector<std::string> names;
    } cases[] = {
        {longest + ":" + longest + "x:fr", {longest, "fr"}},
        {longest + "_CC:" + "ab_CD@" + longest, {longest, "ab_CD", "ab"}},
        {"fr_FR.UTF-8@euro:fr_FR:fr", {"fr_FR@euro", "fr_FR", "fr"}},
        {"sr@latin", {"sr@latin", "sr"}},
        {"_FR:.UTF-8:@x:de", {"de"}},
        {"de:POSIX.UTF-8:fr", {"de"}},
        {many,
         {"l0", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11", "l12", "l13",
          "l14", "l15"}},
    };
    for (const auto &c : cases) {
        tarvik::LanguageList list;
        tarvik::AddLanguages(list, c.value);
        std::vector<std::string> names;
        for (int i = 0; i < list.count; ++i)
            names.emplace_back(list.Name(i));
        EXPECT_EQ(names, c.names) << c.value;
    }
}

// A translation that cannot be used gives way to the default catalogue without a word, and
// the default catalogue's own diagnostics stay what they are.
TEST(LangTest, UnusableTranslationsFallBackSilently)
{
    const bool root = geteuid() == 0;
    const struct {
        const char *label;
        std::function<void(const std::string &dir)> make; // dir: the folder fr
    } cases[] = {
        {"another class's header",
         [](const std::string &d) {
             tarvik::test::WriteFile(d + "/DEMO_err.tarvik", "!$d\n.c0001.Autre classe\n");
         }},
        {"an empty file",
         [](const std::string &d) { tarvik::test::WriteFile(d + "/DEMO_err.tarvik", ""); }},
        {"no entry of the code",
         [](const std::string &d) {
             tarvik::test::WriteFile(d + "/DEMO_err.tarvik", "!$c\n.c0002.Disque plein\n");
         }},
        {"an empty text",
         [](const std::string &d) {
             tarvik::test::WriteFile(d + "/DEMO_err.tarvik", "!$c\n.c0001.\n");
         }},
        {"a directory",
         [](const std::string &d) { mkdir((d + "/DEMO_err.tarvik").c_str(), 0755); }},
        {"a FIFO", [](const std::string &d) { mkfifo((d + "/DEMO_err.tarvik").c_str(), 0600); }},
        {"an unreadable file",
         [root](const std::string &d) {
             tarvik::test::WriteFile(d + "/DEMO_err.tarvik", "!$c\n.c0001.Illisible\n");
             if (!root) // root reads it all the same
                 chmod((d + "/DEMO_err.tarvik").c_str(), 0);
         }},
        {"an empty folder", [](const std::string &) {}},
        {"a file named fr",
         [](const std::string &d) {
             rmdir(d.c_str());
             tarvik::test::WriteFile(d, "!$c\n.c0001.Pas un dossier\n");
         }},
    };
    for (const auto &c : cases) {
        if (root && std::string(c.label) == "an unreadable file")
            continue;
        for (const bool defaultThere : {true, false}) {
            Scene scene;
            scene.Write("Tarvik.cfg", ".CLASS demo 12\n");
            if (defaultThere)
                scene.Write("DEMO_err.tarvik", "!$c\n.c0001.Out of memory\n");
            mkdir(scene.Path("fr").c_str(), 0755);
            c.make(scene.Path("fr"));
            const std::string out = scene.Run([](Handback &back) { back.Put(0, Get(0xc0001)); },
                                              {{"TARVIK_CFG_LANG", "fr"}});
            if (defaultThere) {
                EXPECT_EQ(out, "") << c.label;
                EXPECT_EQ(scene.back().Text(0), kOutOfMemory) << c.label;
            } else {
                EXPECT_EQ(out, "Tarvik - ErrGet() : Impossible d'ouvrir le fichier "
                               "\"DEMO_err.tarvik\"\n")
                    << c.label;
                EXPECT_EQ(scene.back().Text(0), "-1 ") << c.label;
            }
        }
    }
}

// Every edit of a translation or of its folder is seen on the next call: whether the
// catalogue directory is new (read on every call) or settled (remembered, and read again
// only when its identity changes), and among more folders than the library remembers.
TEST(LangTest, EditsSeenOnTheNextCall)
{
    for (const int ahead : {0, 60}) {
        for (const int others : {0, 20}) {
            Scene scene;
            scene.Write("Tarvik.cfg", ".CLASS demo 12\n");
            scene.Write("DEMO_err.tarvik", "!$c\n.c0001.Out of memory\n");
            for (int i = 0; i < others; ++i)
                mkdir(scene.Path("other" + std::to_string(i)).c_str(), 0755);
            const std::string fr = scene.Path("fr"), elsewhere = scene.Path("elsewhere");
            const struct {
                const char *label;
                std::function<void()> edit;
                std::string text;
            } steps[] = {
                {"no folder", [] {}, kOutOfMemory},
                {"an empty folder", [&] { mkdir(fr.c_str(), 0755); }, kOutOfMemory},
                {"its catalogue written",
                 [&] { tarvik::test::WriteFile(fr + "/DEMO_err.tarvik", "!$c\n.c0001.Un\n"); },
                 "Un"},
                {"rewritten, same size",
                 [&] { tarvik::test::WriteFile(fr + "/DEMO_err.tarvik", "!$c\n.c0001.Deux\n"); },
                 "Deux"},
                {"the folder removed", [&] { std::filesystem::remove_all(fr); }, kOutOfMemory},
                {"a link to a folder that is not there", [&] { symlink("elsewhere", fr.c_str()); },
                 kOutOfMemory},
                {"that folder made, with a catalogue",
                 [&] {
                     mkdir(elsewhere.c_str(), 0755);
                     tarvik::test::WriteFile(elsewhere + "/DEMO_err.tarvik", "!$c\n.c0001.Trois\n");
                 },
                 "Trois"},
                {"the link replaced by a folder renamed into place",
                 [&] {
                     mkdir(scene.Path("new").c_str(), 0755);
                     tarvik::test::WriteFile(scene.Path("new/DEMO_err.tarvik"),
                                             "!$c\n.c0001.Quatre\n");
                     unlink(fr.c_str());
                     rename(scene.Path("new").c_str(), fr.c_str());
                 },
                 "Quatre"},
            };
            const std::string out = scene.Run(
                [&](Handback &back) {
                    seam::clockAheadSeconds = ahead;
                    for (const auto &step : steps) {
                        step.edit();
                        back.Add(Get(0xc0001) == step.text);
                    }
                    // Nothing changes any more: a settled directory is not read again.
                    const long reads = seam::directoryReads.load();
                    for (int i = 0; i < 3; ++i)
                        back.Add(Get(0xc0001) == "Quatre");
                    back.Add(int(seam::directoryReads.load() - reads));
                },
                {{"TARVIK_CFG_LANG", "fr"}});
            EXPECT_EQ(out, "");
            std::vector<int> expected(std::size(steps) + 3, 1);
            expected.push_back(ahead ? 0 : 3);
            EXPECT_EQ(scene.back().Values(), expected)
                << "clock " << ahead << " s ahead, " << others << " other folders";
        }
    }
}

// More catalogue directories than the library remembers, used in turn while their folders
// change: each text is the one its directory holds now, whatever slot it had been given.
TEST(LangTest, MoreDirectoriesThanTheLibraryRemembers)
{
    constexpr int kDirectories = tarvik::kMaxFolderTables + 4;
    Scene scene;
    std::string config;
    for (int c = 1; c <= kDirectories; ++c) {
        const std::string dir = scene.Path("d" + std::to_string(c));
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/fr").c_str(), 0755);
        char header[32];
        snprintf(header, sizeof header, "!$%x\n.%x.", c, c << 16 | 1);
        const std::string name = "/C" + std::to_string(c) + "_err.tarvik";
        tarvik::test::WriteFile(dir + name, header + std::string("Default\n"));
        tarvik::test::WriteFile(dir + "/fr" + name, header + std::string("Francais\n"));
        config += ".CLASS c" + std::to_string(c) + " " + std::to_string(c) + " " + dir + "\n";
    }
    scene.Write("Tarvik.cfg", config);
    scene.Run(
        [&](Handback &back) {
            seam::clockAheadSeconds = 60;
            int wrong = 0;
            for (int round = 0; round < 4; ++round) {
                for (int c = 1; c <= kDirectories; ++c) {
                    // Round 2 renames the folders of the even classes away, round 3 back.
                    const std::string fr = scene.Path("d" + std::to_string(c) + "/fr");
                    if (c % 2 == 0 && round >= 2)
                        rename((round == 2 ? fr : fr + "-gone").c_str(),
                               (round == 2 ? fr + "-gone" : fr).c_str());
                    const bool translated = c % 2 == 1 || round != 2;
                    wrong += Get(c << 16 | 1) != (translated ? "Francais" : "Default");
                }
            }
            back.Add(wrong);
        },
        {{"TARVIK_CFG_LANG", "fr"}});
    EXPECT_EQ(scene.back().Values(), std::vector<int>{0});
}

// A class whose directory is missing, or is a file, behaves with languages set exactly as
// without them.
TEST(LangTest, ClassDirectoryThatCannotHoldFolders)
{
    for (const char *directory : {"missing/", "file/"}) {
        std::string outputs[2];
        for (const bool languages : {false, true}) {
            Scene scene;
            scene.Write("Tarvik.cfg", ".CLASS demo 12 " + scene.Path(directory) + "\n");
            scene.Write("file", "!$c\n.c0001.Out of memory\n");
            outputs[languages] = scene.Run(
                [](Handback &back) {
                    char text[64];
                    back.Add(ErrGet(0xc0001, text, sizeof text));
                    back.Add(ErrGetLang(0xc0001, "fr", text, sizeof text));
                },
                languages ? Env{{"LANG", "fr_FR.UTF-8"}} : Env{});
            EXPECT_EQ(scene.back().Values(), (std::vector<int>{-1, -1})) << directory;
            // The scenes' folders differ: compare the outputs with the folder's path taken out.
            const std::string dir = scene.dir().path();
            for (std::size_t at; (at = outputs[languages].find(dir)) != std::string::npos;)
                outputs[languages].erase(at, dir.size());
        }
        EXPECT_NE(outputs[0], "") << directory;
        EXPECT_EQ(outputs[1], outputs[0]) << directory;
    }
}

// ErrGetLang looks in its own languages, whatever the process's are; the rest of ErrGet's
// behaviour comes with it: the texts of unknown classes and codes, -1, the buffer and the
// diagnostics, under ErrGetLang's name. ErrSend reports in the process's languages.
TEST(LangTest, ErrGetLangBesideTheProcessLanguages)
{
    Scene scene;
    WriteCatalogues(scene);
    const struct {
        int code;
        const char *languages;
        std::string text;
    } cases[] = {
        {0xc0001, nullptr, kOutOfMemory},
        {0xc0001, "", kOutOfMemory},
        {0xc0001, "C", kOutOfMemory},
        {0xc0001, "de_AT.UTF-8", "Speicher erschoepft"},
        {0xc0003, "de:fr", kNoRoute},
        {0xc0002, "fr_CA", kFrDiskFull},
        {0xc0009, "fr", "Unknown error number $c0009 in class DEMO\n"},
        {0x30001, "fr", "Unknown class number 3 in error code $30001\n"},
        {-1, "fr", strerror(ENOENT)},
    };
    const std::string out = scene.Run(
        [&](Handback &back) {
            TarvikInit("orderd", 0);
            back.Put(0, Get(0xc0001));
            std::string texts;
            for (const auto &c : cases) {
                char text[256] = "?";
                errno = ENOENT;
                back.Add(ErrGetLang(c.code, c.languages, text, sizeof text));
                texts += std::string(text) + "|";
            }
            back.Put(1, texts);
            back.Add(ErrGetLang(0xc0001, "fr", nullptr, 0));
            char small[4];
            back.Add(ErrGetLang(0xc0001, "fr", small, 0));
            back.Add(ErrGetLang(0xc0001, "fr", small, sizeof small));
            back.Put(2, small);
            back.Add(ErrSend(0xc0002, TARVIK_ERROR, "store - write", nullptr));
        },
        {{"LANG", "fr_FR.UTF-8"}});
    std::string texts;
    for (const auto &c : cases)
        texts += c.text + "|";
    ReportText report;
    report.app = "orderd";
    report.pkg = "DEMO";
    report.cls = 12;
    report.code = 0xc0002;
    report.type = " ERROR";
    report.source = "store - write";
    report.body = kFrDiskFull;
    EXPECT_EQ(out, "Tarvik - ErrGetLang() : Taille du buffer incorrecte (0)\n" + Report(report));
    EXPECT_EQ(scene.back().Text(0), kFrOutOfMemory);
    EXPECT_EQ(scene.back().Text(1), texts);
    EXPECT_EQ(scene.back().Text(2), "Mem");
    std::vector<int> results(std::size(cases), 0);
    results.insert(results.end(), {0, -1, 0, 0});
    EXPECT_EQ(scene.back().Values(), results);

    Scene unconfigured;
    const std::string failed = unconfigured.Run([](Handback &back) {
        char text[16];
        back.Add(ErrGetLang(0xc0001, "fr", text, sizeof text));
    });
    EXPECT_EQ(failed, "Tarvik - ErrCfgInit() : Impossible de trouver le fichier \"Tarvik.cfg\"\n"
                      "Tarvik - ErrGetLang() : Probleme a l'init de la config du package Tarvik\n");
    EXPECT_EQ(unconfigured.back().Values(), std::vector<int>{-1});
}

// The languages are read once, by the first load of the configuration: a later change of
// the variables does not change them.
TEST(LangTest, VariablesReadAtTheFirstLoad)
{
    Scene scene;
    WriteCatalogues(scene);
    scene.Run(
        [](Handback &back) {
            back.Put(0, Get(0xc0001));
            setenv("TARVIK_CFG_LANG", "fr", 1);
            back.Put(1, Get(0xc0001));
        },
        {{"TARVIK_CFG_LANG", "de"}});
    EXPECT_EQ(scene.back().Text(0), "Speicher erschoepft");
    EXPECT_EQ(scene.back().Text(1), "Speicher erschoepft");
}

// Threads look texts up while the translation's folder comes and goes, in a remembered
// directory: each text is the translation or the default one, never anything else. Meant
// to run under ThreadSanitizer as well.
TEST(LangTest, ThreadsWhileTheFolderComesAndGoes)
{
    Scene scene;
    WriteCatalogues(scene);
    scene.Run(
        [&](Handback &back) {
            seam::clockAheadSeconds = 60;
            std::atomic<bool> done{false};
            std::atomic<int> wrong{0}, translated{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([&, t] {
                    while (!done.load()) {
                        char text[64];
                        const int got = t % 2 ? ErrGet(0xc0001, text, sizeof text)
                                              : ErrGetLang(0xc0001, "fr", text, sizeof text);
                        const bool fr = strcmp(text, kFrOutOfMemory) == 0;
                        translated += fr;
                        wrong += got != 0 || (!fr && strcmp(text, kOutOfMemory) != 0);
                    }
                });
            for (int round = 0; round < 200; ++round) {
                rename(scene.Path(round % 2 ? "gone" : "fr").c_str(),
                       scene.Path(round % 2 ? "fr" : "gone").c_str());
                usleep(200);
            }
            done = true;
            for (auto &t : threads)
                t.join();
            back.Add(wrong.load());
            back.Add(translated.load() > 0);
        },
        {{"LANG", "fr_FR.UTF-8"}});
    EXPECT_EQ(scene.back().Values(), (std::vector<int>{0, 1}));
}

// fork() while another thread holds the lock of the folder table: the child's own lookups
// must not wait for a lock whose holder the child does not have.
TEST(LangTest, ForkWhileAnotherThreadHoldsTheFolderLock)
{
    Scene scene;
    WriteCatalogues(scene);
    scene.Run([&](Handback &back) {
        seam::clockAheadSeconds = 60;
        tarvik::LanguageList list;
        tarvik::AddLanguages(list, "fr");
        const std::string dir = scene.dir().path() + "/";
        const auto lookUp = [&] { return tarvik::LanguageFoldersIn(dir.c_str(), list) == 1; };
        ErrMutexCreate(); // the fork handlers
        lookUp();
        const auto inChildToo = [&] {
            char text[64] = "";
            return lookUp() && ErrGetLang(0xc0001, "fr", text, sizeof text) == 0 &&
                   strcmp(text, kFrOutOfMemory) == 0;
        };
        // The holder does the folder lookup alone: fork waits for it to leave the lock, and
        // it must not then be inside an allocation that the child would find locked (the
        // sanitizers' allocators are not fork-safe as the C library's is).
        const pid_t parent = getpid();
        const auto check = [&] { return getpid() == parent ? lookUp() : inChildToo(); };
        const tarvik::test::ForkOutcome o = tarvik::test::ForkWhileLockHeld(check, 3);
        back.Add(o.hung + o.wrong);
    });
    EXPECT_EQ(scene.back().Values(), std::vector<int>{0});
}

} // namespace
