/*
 * bench_support.h - the small helpers that the benchmark programs share: files, codes and
 * the keys by which the floor finds their entries.
 */
#ifndef TARVIK_BENCH_SUPPORT_H
#define TARVIK_BENCH_SUPPORT_H

#include <cstdio>
#include <string>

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
