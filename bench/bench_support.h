/*
 * bench_support.h - the small helpers that the benchmark programs share: files, codes and
 * the keys by which the floor finds their entries.
 */
#ifndef TARVIK_BENCH_SUPPORT_H
#define TARVIK_BENCH_SUPPORT_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace bench
{

/* Writes content to the file at path; false when it cannot be written whole. */
inline bool WriteFile(const std::string &path, const std::string &content)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
    return (fclose(f) == 0) && ok;
}

inline std::string Hex(unsigned value)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%x", value);
    return buf;
}

/* Reads the options -r REPETITIONS and -t SAMPLE_MS into reps and sampleMs, which hold
   their defaults; false after the usage line on standard error for any other option. */
inline bool ReadTimingOptions(int argc, char **argv, int *reps, double *sampleMs)
{
    for (int opt; (opt = getopt(argc, argv, "r:t:")) != -1;) {
        if (opt == 'r') {
            *reps = std::max(1, atoi(optarg));
        } else if (opt == 't') {
            *sampleMs = std::max(1.0, atof(optarg));
        } else {
            fprintf(stderr, "usage: %s [-r REPETITIONS] [-t SAMPLE_MS]\n", argv[0]);
            return false;
        }
    }
    return true;
}

/* The temporary directory of the program, and its removal at exit. */
inline std::string TempDir;

inline void RemoveTempDir()
{
    if (!TempDir.empty() && system(("rm -rf '" + TempDir + "'").c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", TempDir.c_str());
}

/* Makes a fresh directory under $TMPDIR (or /tmp), named after program, into TempDir,
   removed when the program exits; false after a message when it cannot. */
inline bool MakeTempDir(const char *program)
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvik-" + program + ".XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        perror(program);
        return false;
    }
    TempDir = pattern;
    atexit(RemoveTempDir);
    return true;
}

/* The code of error `index` of class classNumber. */
inline int CodeOf(int classNumber, int index)
{
    return int(unsigned(classNumber) * 65536u + unsigned(index));
}

/* The code's text at the start of its entry line, as the floor compares it: ".1ffff.". */
inline std::string KeyOf(int code)
{
    return "." + Hex(unsigned(code)) + ".";
}

} // namespace bench

#endif
