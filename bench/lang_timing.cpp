/*
 * lang_timing - what the texts in the user's language cost per call, in one run on one
 * machine: ErrGetLang with a list of languages against the same call without one
 * (ErrGetLang with NULL, the lookup of a program whose locale names no language, which is
 * ErrGet's lookup before languages existed), each pair taking turns within every
 * repetition, each figure the median of the repetitions:
 *   - no translation folder, whatever the locale says ("fr_FR.UTF-8", and a list of four
 *     languages): goal 1.1x;
 *   - with a translation of the code in the folder "fr" ("fr", and "fr_FR.UTF-8", which
 *     tries the folder fr_FR, absent, first): goal 1.3x;
 *   - with the translation folder present but lacking the class (the call falls back to
 *     the default catalogue): shown, no goal.
 * Each case on a 3-entry catalogue and on the last entry of a 65535-entry one (answered
 * from the catalogue index). ErrSend pays the same few hundred nanoseconds on a larger
 * call: its ratio is smaller.
 *
 * The directory and catalogues are written to a temporary directory at start; the program
 * then waits until they are settled, so that the directory's folders are remembered and
 * the catalogues indexed, as in a program that has run for a while.
 *
 * Usage: lang_timing [-r REPETITIONS] [-t SAMPLE_MS]
 * Prints the table on standard output. Exits 1 when the set-up fails or a call does not
 * give the expected text, else 0, goals met or not.
 */
#include "CatalogueIndex.h"
#include "bench_support.h"
#include "tarvik.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using bench::CodeOf;
using bench::Hex;
using bench::WriteFile;

using bench::TempDir;
long Failures;

/* One timed call: ErrGetLang of code with languages, which must give text. */
struct Call {
    int code;
    const char *languages;
    std::string text;
};

void RunOnce(const Call &c)
{
    char text[1024];
    if (ErrGetLang(c.code, c.languages, text, sizeof text) != 0 || c.text != text)
        ++Failures;
}

double NsPerCall(const Call &c, long calls)
{
    const auto start = Clock::now();
    for (long i = 0; i < calls; ++i)
        RunOnce(c);
    return std::chrono::duration<double>(Clock::now() - start).count() * 1e9 / double(calls);
}

/* How many calls fill about ms milliseconds. */
long CallsFor(const Call &c, double ms)
{
    long calls = 64;
    double ns = NsPerCall(c, calls);
    while (ns * double(calls) < 5e6 && calls < (1L << 20)) {
        calls *= 4;
        ns = NsPerCall(c, calls);
    }
    return std::max(3L, long(ms * 1e6 / ns));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* The text of error i, in English or in French. */
std::string TextOf(int i, bool french)
{
    return french ? "Texte de l'erreur " + std::to_string(i) + ", d'une quarantaine d'octets."
                  : "Text of error " + std::to_string(i) + ", about forty bytes long.";
}

/* A compiled catalogue of class number with count texts. */
bool WriteCatalogue(const std::string &path, int number, int count, bool french)
{
    std::string content = "!$" + Hex(unsigned(number)) + "\n";
    for (int i = 1; i <= count; ++i)
        content += bench::KeyOf(CodeOf(number, i)) + TextOf(i, french) + "\n";
    return WriteFile(path, content);
}

} // namespace

int main(int argc, char **argv)
{
    int reps = 15;
    double sampleMs = 40;
    if (!bench::ReadTimingOptions(argc, argv, &reps, &sampleMs))
        return 2;
    if (!bench::MakeTempDir("lang_timing"))
        return 1;

    /* plain/: no folder at all; translated/: fr holds both classes; partial/: fr holds
       another class only. */
    const std::string plain = TempDir + "/plain/", translated = TempDir + "/translated/",
                      partial = TempDir + "/partial/";
    bool ok = true;
    for (const std::string &dir : {plain, translated, partial, translated + "fr", partial + "fr"})
        ok = ok && mkdir(dir.c_str(), 0755) == 0;
    const struct {
        const char *name;
        int number, count;
        const std::string &dir;
    } classes[] = {{"SMALL", 2, 3, plain},       {"LARGE", 1, 65535, plain},
                   {"TSMALL", 4, 3, translated}, {"TLARGE", 3, 65535, translated},
                   {"PSMALL", 6, 3, partial},    {"PLARGE", 5, 65535, partial}};
    std::string config;
    for (const auto &c : classes) {
        const std::string file = std::string(c.name) + "_err.tarvik";
        ok = ok && WriteCatalogue(c.dir + file, c.number, c.count, false);
        if (&c.dir == &translated)
            ok = ok && WriteCatalogue(c.dir + "fr/" + file, c.number, c.count, true);
        config +=
            ".CLASS " + std::string(c.name) + " " + std::to_string(c.number) + " " + c.dir + "\n";
    }
    ok = ok && WriteCatalogue(partial + "fr/OTHER_err.tarvik", 9, 3, true);
    ok = ok && WriteFile(TempDir + "/Tarvik.cfg", config);
    if (!ok) {
        perror("lang_timing: writing the catalogues");
        return 1;
    }
    setenv("TARVIK_CFG_DIR", TempDir.c_str(), 1);
    setenv("TARVIK_CFG_LANG", "", 1);
    unsetenv("TARVIK_CFG_FILE");
    unsetenv("TARVIK_CFG_DIR_USER");
    /* Folders are remembered and catalogues indexed once left alone long enough. */
    usleep(useconds_t(tarvik::kSettleSeconds * 1000000 + 200000));

    const struct {
        const char *label;
        int number, count;
        const char *languages;
        bool french;
        double goal;
    } cases[] = {
        {"no folder, fr_FR.UTF-8, 3 entries", 2, 3, "fr_FR.UTF-8", false, 1.1},
        {"no folder, fr_FR.UTF-8, 65535 entries", 1, 65535, "fr_FR.UTF-8", false, 1.1},
        {"no folder, 4 languages, 3 entries", 2, 3, "de_CH.UTF-8:fr:it:es", false, 1.1},
        {"translated, fr, 3 entries", 4, 3, "fr", true, 1.3},
        {"translated, fr, 65535 entries", 3, 65535, "fr", true, 1.3},
        {"translated, fr_FR.UTF-8, 3 entries", 4, 3, "fr_FR.UTF-8", true, 1.3},
        {"fr without the class, 3 entries", 6, 3, "fr", false, 0},
        {"fr without the class, 65535 entries", 5, 65535, "fr", false, 0},
    };
    printf("%-40s %10s %10s %7s %5s %4s\n", "ErrGetLang, against no language", "none ns",
           "langs ns", "ratio", "goal", "met");
    int status = 0;
    for (const auto &c : cases) {
        const int code = CodeOf(c.number, c.count);
        const Call without{code, nullptr, TextOf(c.count, false)};
        const Call with{code, c.languages, TextOf(c.count, c.french)};
        RunOnce(without);
        RunOnce(with);
        if (Failures) {
            fprintf(stderr, "lang_timing: %s: a call did not give the expected text\n", c.label);
            return 1;
        }
        const long n1 = CallsFor(without, sampleMs), n2 = CallsFor(with, sampleMs);
        std::vector<double> a, b, ratio;
        for (int rep = 0; rep < reps; ++rep) {
            const bool flip = rep % 2;
            const double x = flip ? 0 : NsPerCall(without, n1);
            const double y = NsPerCall(with, n2);
            const double z = flip ? NsPerCall(without, n1) : x;
            a.push_back(z);
            b.push_back(y);
            ratio.push_back(y / z);
        }
        const double r = Median(ratio);
        const bool met = c.goal == 0 || r <= c.goal;
        status |= Failures ? 1 : 0;
        char goal[16] = "-";
        if (c.goal > 0)
            snprintf(goal, sizeof goal, "%.1fx", c.goal);
        printf("%-40s %10.0f %10.0f %6.2fx %5s %4s\n", c.label, Median(a), Median(b), r, goal,
               c.goal == 0 ? ""
               : met       ? "yes"
                           : "NO");
    }
    return status;
}
