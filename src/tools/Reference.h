/*
 * Reference.h - the catalogue sources as a reference for the people and programs around
 * an application: TarvikCheck --source ... --explain, --doc and --export.
 *
 * Everything here is written from sources that the check passed (ClassDecl, with the
 * notes of each error), so the codes are the compiler's. The documents are written in
 * one piece on a stream; their texts are made valid UTF-8 (each invalid sequence becomes
 * U+FFFD, as in the library's JSON reports) and free of control characters.
 */
#ifndef TARVIK_REFERENCE_H
#define TARVIK_REFERENCE_H

#include "CodeLock.h"
#include "SourceCheck.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::check
{

/* What a reference shows. */
struct Reference {
    std::string name;                         /* the first source's file name, less its extension */
    std::vector<std::string> sources;         /* the sources' file names, without directories */
    const std::vector<ClassDecl> &classes;    /* as the check read them */
    const std::vector<LockedCode> *withdrawn; /* the codes gone since the lock; NULL without one */
};

/* Fills name and sources from the paths of the sources. */
Reference MakeReference(const std::vector<std::string> &paths,
                        const std::vector<ClassDecl> &classes,
                        const std::vector<LockedCode> *withdrawn);

/* The codes of locked that no error of classes has any more, in the lock's order. */
std::vector<LockedCode> WithdrawnCodes(const std::vector<LockedCode> &locked,
                                       const std::vector<ClassDecl> &classes);

enum class DocFormat { Markdown, Html, Man, Journal };
enum class ExportFormat { Json, Python };

/* The formats by the names that the options take: md, html, man, journal; json, python. */
bool ParseDocFormat(std::string_view name, DocFormat *format);
bool ParseExportFormat(std::string_view name, ExportFormat *format);

/* Writes the error reference in format on out. */
void WriteDoc(FILE *out, DocFormat format, const Reference &reference);

/* Writes the classes and errors for another language on out. */
void WriteExport(FILE *out, ExportFormat format, const Reference &reference);

/*
 * Prints on standard output what the sources say of the error that what names: its code
 * (decimal, or hexadecimal after 0x), its macro (R_NET_Timeout) or its class and name
 * (NET.Timeout, the class in any case). Returns false, after saying so, when no source
 * defines it.
 */
bool Explain(const std::vector<ClassDecl> &classes, const char *what);

/*
 * Reads a code as a person types it: decimal digits, with a minus sign allowed, or hex
 * digits after 0x, and nothing else ("0x-1", "0x0x5" or " 5" is not a code), as a 32-bit
 * value (0xffff0001 is the code of class -1). False if it is not one.
 */
bool ParseCode(const char *arg, int *code);

/* text made valid UTF-8, each control character (C0, DEL, C1) but the tab as U+FFFD and
   the tab as a space: what every document shows of a text from a source. */
std::string CleanText(std::string_view text);

/* The macro of an error, as the generated header defines it: R_<CLASS>_<ERROR>. */
std::string MacroName(const ClassDecl &c, const ErrorDecl &e);

/* A code as the header writes it: 0x and lower-case hexadecimal. */
std::string HexCode(std::uint32_t code);

} // namespace tarvik::check

#endif
