/*
 * SourceCheck.h - TarvikCheck --source: catalogue sources checked without writing
 * anything, read line by line by the compiler's own rules (SourceRules.h).
 *
 * Beyond the faults that stop the compiler, it reports what the compiler accepts but
 * is almost always a mistake: lines that look like class lines and are not, texts that
 * were meant to be quoted, names cut short, numbers that the library cannot resolve,
 * duplicates (classes across every source given, errors within a class, macro names
 * across classes), lines or texts that would be cut, and notes that explain nothing.
 */
#ifndef TARVIK_SOURCECHECK_H
#define TARVIK_SOURCECHECK_H

#include "CheckReport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::check
{

/* An error as the compiler would number it, with the notes that explain it. */
struct ErrorDecl {
    std::string name;
    std::uint32_t code;
    Located at;
    std::string text;             /* as the compiler writes it: at most 255 bytes */
    std::string cause;            /* its "#: cause" lines, joined with a space */
    std::string action;           /* its "#: action" lines, likewise */
    std::vector<std::string> see; /* one link per "#: see" line */
    bool hasFrom = false;         /* in a translation: a "#: from" note is there... */
    std::string from;             /* ...with the reference text it was made from */
};

/* A class as the compiler would write it: its name upper-cased. */
struct ClassDecl {
    std::string name;
    int number;
    Located at;
    std::vector<ErrorDecl> errors;
    std::string about; /* its "#: about" lines, joined with a space */
};

struct SourceOptions {
    bool requireExplanations = false; /* warn for every error without cause or action */
};

/*
 * Reads and checks the sources at paths, in that order, as one set (class names and
 * numbers must be unique across them all). Adds the diagnostics to report and returns
 * the classes declared, in source order, with their notes.
 *
 * A note is a comment line "#: <kind> <text>" (blanks allowed before it): cause, action,
 * see and from belong to the error declared last in the current class, about to the class.
 * A from note, in a translation, gives between double quotes the reference text that the
 * error's translation was made from. The compiler passes over these lines like any
 * comment.
 */
std::vector<ClassDecl> CheckSources(const std::vector<std::string> &paths, Report &report,
                                    const SourceOptions &options = {});

} // namespace tarvik::check

#endif
