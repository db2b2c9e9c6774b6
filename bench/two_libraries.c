/*
 * two_libraries - ErrGet and ErrSend of two builds of the shared library, side by side in
 * one process: each is loaded with dlopen (RTLD_LOCAL, so that each keeps its own state),
 * and their calls take turns within every repetition; every figure is the median of the
 * repetitions. It tells what a change of the library costs a program that does not change:
 * with the library of a release as BEFORE and a new build as AFTER, the ratio is the new
 * library's time over the old one's, on the same catalogues and the same environment.
 *
 * The catalogues: a class of 3 entries and one of 65535 in a directory without language
 * folders, and a class of 3 entries whose directory holds its French translation in fr/.
 * Run it under the locale to measure (LANG=fr_FR.UTF-8, say, against LANG unset).
 *
 * Usage: two_libraries BEFORE.so AFTER.so
 * Prints the table on standard output; exits 1 when a library cannot be loaded.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int (*GetFunction)(int, char *, int);
typedef int (*SendFunction)(int, int, const char *, const char *);

enum { kRepetitions = 21, kCalls = 20000 };

struct Library {
    GetFunction get;
    SendFunction send;
};

static double Seconds(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Writes the catalogue name of class number with count entries into dir. */
static int WriteCatalogue(const char *dir, const char *name, int number, int count,
                          const char *word)
{
    char path[600];
    snprintf(path, sizeof path, "%s/%s_err.tarvik", dir, name);
    FILE *f = fopen(path, "w");
    if (!f)
        return 0;
    fprintf(f, "!$%x\n", number);
    for (int i = 1; i <= count; ++i)
        fprintf(f, ".%x.%s text of error %d, about forty bytes.\n", (number << 16) + i, word, i);
    return fclose(f) == 0;
}

/* Writes the catalogues and the configuration into dir. */
static int WriteScene(const char *dir)
{
    char plain[560], translated[560], french[570], config[570];
    snprintf(plain, sizeof plain, "%s/plain", dir);
    snprintf(translated, sizeof translated, "%s/translated", dir);
    snprintf(french, sizeof french, "%s/fr", translated);
    snprintf(config, sizeof config, "%s/Tarvik.cfg", dir);
    FILE *f = mkdir(plain, 0755) == 0 && mkdir(translated, 0755) == 0 && mkdir(french, 0755) == 0
                  ? fopen(config, "w")
                  : NULL;
    if (!f)
        return 0;
    fprintf(f, ".CLASS small 2 %s\n.CLASS large 1 %s\n.CLASS tsmall 4 %s\n", plain, plain,
            translated);
    return fclose(f) == 0 && WriteCatalogue(plain, "SMALL", 2, 3, "Plain") &&
           WriteCatalogue(plain, "LARGE", 1, 65535, "Plain") &&
           WriteCatalogue(translated, "TSMALL", 4, 3, "Default") &&
           WriteCatalogue(french, "TSMALL", 4, 3, "French");
}

static int Load(const char *path, struct Library *lib)
{
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "two_libraries: %s\n", dlerror());
        return 0;
    }
    lib->get = (GetFunction)dlsym(handle, "ErrGet");
    lib->send = (SendFunction)dlsym(handle, "ErrSend");
    return lib->get && lib->send;
}

/* Nanoseconds per call of code through lib, by ErrSend or ErrGet. */
static double NsPerCall(const struct Library *lib, int code, int send)
{
    char text[256];
    const double start = Seconds();
    for (int i = 0; i < kCalls; ++i)
        if (send)
            lib->send(code, 8, "BENCH - two libraries", "extra");
        else
            lib->get(code, text, sizeof text);
    return (Seconds() - start) * 1e9 / kCalls;
}

static int ByValue(const void *a, const void *b)
{
    const double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

static double Median(double *v)
{
    qsort(v, kRepetitions, sizeof *v, ByValue);
    return v[kRepetitions / 2];
}

int main(int argc, char **argv)
{
    char dir[] = "/tmp/tarvik-two.XXXXXX";
    struct Library before, after;
    if (argc != 3 || !mkdtemp(dir)) {
        fprintf(stderr, "usage: %s BEFORE.so AFTER.so\n", argv[0]);
        return 2;
    }
    if (!WriteScene(dir) || setenv("TARVIK_CFG_DIR", dir, 1) != 0 || !Load(argv[1], &before) ||
        !Load(argv[2], &after))
        return 1;
    const int out = dup(STDOUT_FILENO), devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO); /* the reports */
    sleep(4); /* the catalogues and their directories settle: indexed, remembered */
    const struct {
        const char *label;
        int code, send;
    } cases[] = {
        {"ErrGet, 3 entries, no language folder", 0x20003, 0},
        {"ErrGet, 65535 entries, no language folder", 0x1ffff, 0},
        {"ErrGet, 3 entries, French folder", 0x40003, 0},
        {"ErrSend, 3 entries, no language folder", 0x20003, 1},
        {"ErrSend, 3 entries, French folder", 0x40003, 1},
    };
    char text[256];
    after.get(0x40003, text, sizeof text);
    dprintf(out, "LANG=%s, TARVIK_CFG_LANG=%s: the French folder's class reads \"%s\"\n",
            getenv("LANG") ? getenv("LANG") : "(unset)",
            getenv("TARVIK_CFG_LANG") ? getenv("TARVIK_CFG_LANG") : "(unset)", text);
    dprintf(out, "%-44s %10s %10s %7s\n", "", "before ns", "after ns", "ratio");
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        double a[kRepetitions], b[kRepetitions], ratio[kRepetitions];
        for (int k = 0; k < kRepetitions; ++k) {
            const int code = cases[c].code, send = cases[c].send;
            if (k % 2) {
                b[k] = NsPerCall(&after, code, send);
                a[k] = NsPerCall(&before, code, send);
            } else {
                a[k] = NsPerCall(&before, code, send);
                b[k] = NsPerCall(&after, code, send);
            }
            ratio[k] = b[k] / a[k];
        }
        dprintf(out, "%-44s %10.0f %10.0f %6.2fx\n", cases[c].label, Median(a), Median(b),
                Median(ratio));
    }
    char command[100];
    snprintf(command, sizeof command, "rm -rf '%s'", dir);
    return system(command) == 0 ? 0 : 1;
}
