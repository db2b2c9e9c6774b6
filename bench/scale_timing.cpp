/*
 * scale_timing - the costs that grow with the size of what the library is given, each as
 * a ratio to a floor measured side by side in the same run:
 *   - the load of 32767 classes, against reading the same configuration file line by line
 *     with fgets (goal 5x);
 *   - ErrGet of the last class of 32767 (the one a walk of the list would reach last),
 *     against ErrGet of the same class configured alone (goal 1.2x);
 *   - the first call after a settled 65535-entry catalogue changed, for its first, middle
 *     and last entry, against the floor's scan to that entry (goal 1.2x);
 *   - working sets of 1 to 200 catalogues, small and large, looked up in turn, against the
 *     floor's scan to each entry (goal 1.2x): 16 catalogues of 65535 entries, entries 1 and
 *     2 (more than the index's memory holds once they are whole) or random entries; 65 of
 *     2000 entries; 200 of 3 entries;
 *   - ErrGet of random entries and of the last entry of a 65535-entry catalogue, against
 *     gettext's lookup of the same texts in a message catalogue (goal 2x), when msgfmt and
 *     the C.UTF-8 locale are there.
 * The floor is report_floor.c's: fopen, fgets to the entry, fclose, with the date, host
 * and process queries. Library and floor samples take turns within every repetition;
 * every figure is the median of the repetitions.
 *
 * Usage: scale_timing [-r REPETITIONS] [-t SAMPLE_MS]
 * Prints the table on standard output. Exits 1 when the set-up fails or a timed call
 * fails, else 0, goals met or not.
 */
#include "CatalogueIndex.h"
#include "bench_support.h"
#include "report_floor.h"
#include "tarvik.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <libintl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

long Failures; /* timed calls that did not give what they should */

using bench::TempDir;

using bench::CodeOf;
using bench::Hex;
using bench::KeyOf;
using bench::WriteFile;

std::string TextOf(int index)
{
    char text[64];
    snprintf(text, sizeof text, "Text of error %05d, about forty bytes.", index);
    return text;
}

/* A compiled catalogue of class classNumber with `entries` entries. */
std::string CatalogueOf(int classNumber, int entries)
{
    std::string content = "!$" + Hex(unsigned(classNumber)) + "\n";
    content.reserve(std::size_t(entries) * 48);
    for (int i = 1; i <= entries; ++i)
        content += KeyOf(CodeOf(classNumber, i)) + TextOf(i) + "\n";
    return content;
}

std::string PathOf(int classNumber)
{
    return TempDir + "/C" + std::to_string(classNumber) + "_err.tarvik";
}

/* Loads the configuration file `name` of the temporary directory. */
bool LoadConfiguration(const char *name)
{
    setenv("TARVIK_CFG_FILE", name, 1);
    ErrMutexLock();
    const int result = ErrCfgInit();
    ErrMutexUnlock();
    return result == 0;
}

/* One lookup of the library and its floor: a class and an entry. */
struct Lookup {
    int code;
    std::string path, key;
};

Lookup LookupOf(int classNumber, int index)
{
    const int code = CodeOf(classNumber, index);
    return {code, PathOf(classNumber), KeyOf(code)};
}

void LibraryGet(const Lookup &l)
{
    char text[1024];
    if (ErrGet(l.code, text, sizeof text) != 0 || strncmp(text, "Text of error", 13) != 0)
        ++Failures;
}

void FloorLookup(const Lookup &l)
{
    char text[1024];
    if (FloorGet(l.path.c_str(), l.key.c_str(), text, sizeof text) != 0)
        ++Failures;
}

/* Nanoseconds per call of `step` over `calls` calls; before(i) runs untimed first. */
double NsPerCall(const std::function<void(long)> &step, const std::function<void(long)> &before,
                 long calls)
{
    Clock::duration timed{};
    if (!before) {
        const auto start = Clock::now();
        for (long i = 0; i < calls; ++i)
            step(i);
        timed = Clock::now() - start;
    } else {
        for (long i = 0; i < calls; ++i) {
            before(i);
            const auto start = Clock::now();
            step(i);
            timed += Clock::now() - start;
        }
    }
    return std::chrono::duration<double>(timed).count() * 1e9 / double(calls);
}

/* How many calls fill about ms milliseconds. */
long CallsFor(const std::function<void(long)> &step, const std::function<void(long)> &before,
              double ms)
{
    long calls = 1;
    double ns = NsPerCall(step, before, calls);
    while (ns * double(calls) < 2e6 && calls < (1L << 20)) {
        calls *= 4;
        ns = NsPerCall(step, before, calls);
    }
    return std::max(3L, long(ms * 1e6 / ns));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* One row of the table: the library's way and the floor's, with a goal on their ratio. */
struct Row {
    std::string label;
    double goal;
    std::function<void(long)> library, floor;
    std::function<void(long)> before; /* untimed, before each call of either; may be empty */
};

int Met, Goals;

/* Measures a row: library and floor samples in turn, `reps` times; prints its line. */
void Measure(const Row &row, int reps, double sampleMs)
{
    const long libCalls = CallsFor(row.library, row.before, sampleMs);
    const long floorCalls = CallsFor(row.floor, row.before, sampleMs);
    std::vector<double> lib, floor, ratio;
    for (int rep = 0; rep < reps; ++rep) {
        const double l = NsPerCall(row.library, row.before, libCalls);
        const double f = NsPerCall(row.floor, row.before, floorCalls);
        lib.push_back(l);
        floor.push_back(f);
        ratio.push_back(l / f);
    }
    const double r = Median(ratio);
    const bool ok = r <= row.goal;
    Met += ok;
    ++Goals;
    printf("  %-52s %12.0f %12.0f   %7.3fx   <= %4.2fx  %s\n", row.label.c_str(), Median(lib),
           Median(floor), r, row.goal, ok ? "yes" : "NO");
    fflush(stdout);
}

/* Random entry numbers from 1 to entries, the same every run. */
std::vector<int> RandomIndexes(int entries, int count, unsigned seed)
{
    std::mt19937 draw(seed);
    std::uniform_int_distribution<int> pick(1, entries);
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(pick(draw));
    return v;
}

/* ---- the set-up ----------------------------------------------------------------------- */

constexpr int kManyClasses = 32767;
constexpr int kLarge = 65535;
constexpr int kClassOfLookups = 1; /* the class looked up in the class-table rows */

/* The configurations: many.cfg of 32767 classes whose first line (the entry that a walk
 * reaches last) is class 1; one.cfg of class 1 alone; sets.cfg of the working sets. */
bool WriteConfigurations(const std::vector<int> &setClasses)
{
    std::string many;
    for (int c = kClassOfLookups; c < kClassOfLookups + kManyClasses; ++c)
        many += ".CLASS C" + std::to_string(c) + " " + std::to_string(c) + "\n";
    std::string sets;
    for (int c : setClasses)
        sets += ".CLASS C" + std::to_string(c) + " " + std::to_string(c) + "\n";
    return WriteFile(TempDir + "/many.cfg", many) &&
           WriteFile(TempDir + "/one.cfg", ".CLASS C1 1\n") &&
           WriteFile(TempDir + "/sets.cfg", sets);
}

/* Reads the configuration file line by line, as the floor of a load. */
void ReadLines(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "r");
    if (!f) {
        ++Failures;
        return;
    }
    char line[512];
    long lines = 0;
    while (fgets(line, sizeof line, f))
        ++lines;
    fclose(f);
    if (lines != kManyClasses)
        ++Failures;
}

/* Writes the message catalogue of the large catalogue's texts for gettext, under
 * dir/C.UTF-8/LC_MESSAGES/tarvikbench.mo; false when msgfmt or the locale is missing. */
bool MakeMessageCatalogue(const std::string &dir)
{
    if (!setlocale(LC_ALL, "C.UTF-8"))
        return false;
    std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    for (int i = 1; i <= kLarge; ++i)
        po += "msgid \"E" + std::to_string(i) + "\"\nmsgstr \"" + TextOf(i) + "\"\n\n";
    const std::string messages = dir + "/C.UTF-8/LC_MESSAGES";
    if (mkdir((dir + "/C.UTF-8").c_str(), 0700) != 0 || mkdir(messages.c_str(), 0700) != 0 ||
        !WriteFile(dir + "/bench.po", po))
        return false;
    const std::string command = "msgfmt -o '" + messages + "/tarvikbench.mo' '" + dir +
                                "/bench.po' 2>/dev/null";
    if (system(command.c_str()) != 0)
        return false;
    bindtextdomain("tarvikbench", dir.c_str());
    textdomain("tarvikbench");
    return strcmp(gettext("E65535"), TextOf(kLarge).c_str()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    int reps = 9;
    double sampleMs = 40;
    if (!bench::ReadTimingOptions(argc, argv, &reps, &sampleMs))
        return 2;
    if (!bench::MakeTempDir("scale_timing"))
        return 1;

    /* Classes: 1 (3 entries, the class-table rows), 100-115 (65535 entries), 200-264 (2000
     * entries), 300-499 (3 entries), 600 (65535 entries, two copies behind a link). */
    std::vector<int> setClasses;
    bool written = WriteFile(PathOf(1), CatalogueOf(1, 3));
    const auto add = [&](int first, int count, int entries) {
        for (int c = first; c < first + count; ++c) {
            setClasses.push_back(c);
            written = written && WriteFile(PathOf(c), CatalogueOf(c, entries));
        }
    };
    add(100, 16, kLarge);
    add(200, 65, 2000);
    add(300, 200, 3);
    setClasses.push_back(600);
    const std::string large600 = CatalogueOf(600, kLarge);
    const std::string copies[2] = {TempDir + "/a600", TempDir + "/b600"};
    written = written && WriteFile(copies[0], large600) && WriteFile(copies[1], large600) &&
              symlink(copies[0].c_str(), PathOf(600).c_str()) == 0 &&
              WriteConfigurations(setClasses);
    const bool gettextThere = written && MakeMessageCatalogue(TempDir);
    if (!written) {
        perror("scale_timing: writing the catalogues");
        return 1;
    }
    setenv("TARVIK_CFG_DIR", TempDir.c_str(), 1);
    setenv("TARVIK_CFG_FILE", "sets.cfg", 1);
    unsetenv("TARVIK_CFG_DIR_USER");
    fflush(stdout);
    /* The catalogues are indexed only once they have been left alone long enough. */
    usleep(useconds_t(tarvik::kSettleSeconds * 1000000 + 200000));
    TarvikInit("bench", 0);

    printf("Tarvik scale benchmark: medians of %d repetitions, samples of about %.0f ms\n", reps,
           sampleMs);
    printf("                                                          library ns     floor ns"
           "     ratio     goal   met\n");

    /* The class table. */
    const std::string many = TempDir + "/many.cfg";
    Measure({"load of 32767 classes (floor: fgets of the file)", 5.0,
             [](long) {
                 if (!LoadConfiguration("many.cfg"))
                     ++Failures;
             },
             [&](long) { ReadLines(many); }, {}},
            reps, std::max(sampleMs, 200.0));
    const Lookup classLookup = LookupOf(kClassOfLookups, 3);
    {
        /* The two configurations take turns: each sample loads its own, then warms up. */
        std::vector<double> lib, floor, ratio;
        const auto sample = [&](const char *config) {
            if (!LoadConfiguration(config))
                ++Failures;
            LibraryGet(classLookup);
            const auto start = Clock::now();
            constexpr long kCalls = 20000;
            for (long i = 0; i < kCalls; ++i)
                LibraryGet(classLookup);
            return std::chrono::duration<double>(Clock::now() - start).count() * 1e9 / kCalls;
        };
        for (int rep = 0; rep < reps; ++rep) {
            lib.push_back(sample("many.cfg"));
            floor.push_back(sample("one.cfg"));
            ratio.push_back(lib.back() / floor.back());
        }
        const double r = Median(ratio);
        Met += r <= 1.2;
        ++Goals;
        printf("  %-52s %12.0f %12.0f   %7.3fx   <= %4.2fx  %s\n",
               "ErrGet, last of 32767 classes (floor: 1 class)", Median(lib), Median(floor), r, 1.2,
               r <= 1.2 ? "yes" : "NO");
    }
    if (!LoadConfiguration("sets.cfg")) {
        fprintf(stderr, "scale_timing: the working sets' configuration does not load\n");
        return 1;
    }

    /* The first call after a settled catalogue changed: the link moves to the other copy. */
    std::size_t current = 0;
    const auto flip = [&](long) {
        current = 1 - current;
        const std::string link = PathOf(600) + ".new";
        if (symlink(copies[current].c_str(), link.c_str()) != 0 ||
            rename(link.c_str(), PathOf(600).c_str()) != 0)
            ++Failures;
    };
    for (const int index : {1, 32768, kLarge}) {
        const Lookup l = LookupOf(600, index);
        Measure({"first call after a change, entry " + std::to_string(index) + " of 65535", 1.2,
                 [&, l](long) { LibraryGet(l); }, [&, l](long) { FloorLookup(l); }, flip},
                reps, sampleMs);
    }

    /* Working sets, in turn. */
    struct Set {
        const char *label;
        int first, count, entries;
        bool random;
    };
    const Set sets[] = {
        {"1 catalogue of 65535 entries, random entries", 100, 1, kLarge, true},
        {"16 catalogues of 65535 entries, entries 1 and 2", 100, 16, kLarge, false},
        {"16 catalogues of 65535 entries, random entries", 100, 16, kLarge, true},
        {"65 catalogues of 2000 entries, random entries", 200, 65, 2000, true},
        {"200 catalogues of 3 entries, last entry", 300, 200, 3, false},
    };
    for (const Set &set : sets) {
        std::vector<Lookup> turns;
        const std::vector<int> draws = RandomIndexes(set.entries, 4096, 7);
        for (std::size_t i = 0; i < 4096; ++i) {
            const int c = set.first + int(i % std::size_t(set.count));
            const int index = set.random ? draws[i] : set.entries == 3 ? 3 : 1 + int(i / 16 % 2);
            turns.push_back(LookupOf(c, index));
        }
        Measure({set.label, 1.2, [&](long i) { LibraryGet(turns[std::size_t(i) % turns.size()]); },
                 [&](long i) { FloorLookup(turns[std::size_t(i) % turns.size()]); }, {}},
                reps, sampleMs);
    }

    /* gettext. */
    if (gettextThere) {
        const std::vector<int> draws = RandomIndexes(kLarge, 4096, 11);
        std::vector<Lookup> turns;
        std::vector<std::string> ids;
        for (int index : draws) {
            turns.push_back(LookupOf(100, index));
            ids.push_back("E" + std::to_string(index));
        }
        const auto getText = [](const std::string &id, int index) {
            if (strcmp(gettext(id.c_str()), TextOf(index).c_str()) != 0)
                ++Failures;
        };
        Measure({"ErrGet of 65535, random (floor: gettext)", 2.0,
                 [&](long i) { LibraryGet(turns[std::size_t(i) % turns.size()]); },
                 [&](long i) {
                     const std::size_t at = std::size_t(i) % ids.size();
                     getText(ids[at], draws[at]);
                 },
                 {}},
                reps, sampleMs);
        const Lookup last = LookupOf(100, kLarge);
        const std::string lastId = "E" + std::to_string(kLarge);
        Measure({"ErrGet of 65535, last entry (floor: gettext)", 2.0,
                 [&](long) { LibraryGet(last); }, [&](long) { getText(lastId, kLarge); }, {}},
                reps, sampleMs);
    } else {
        printf("  (no gettext comparison: msgfmt or the C.UTF-8 locale is missing)\n");
    }
    printf("\ngoals met: %d of %d\n", Met, Goals);
    if (Failures) {
        printf("%ld timed calls failed: the figures are not those of successful lookups\n",
               Failures);
        return 1;
    }
    return 0;
}
