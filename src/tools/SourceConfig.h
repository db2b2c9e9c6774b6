/*
 * SourceConfig.h - the configuration file that serves a set of catalogue sources: written
 * from them (TarvikCheck --write-config, the CMake rule), or a hand-written one held to
 * them (--config).
 *
 * The written file holds one class line per class of the sources, in source order, with
 * no directory, so that the library finds the compiled catalogues beside it:
 *
 *   .CLASS <CLASS> <number>
 */
#ifndef TARVIK_SOURCECONFIG_H
#define TARVIK_SOURCECONFIG_H

#include "CheckReport.h"
#include "SourceCheck.h"

#include <string>
#include <vector>

namespace tarvik::check
{

/* Writes the configuration of classes to path; false, after an error in report, when the
   old file, or none, stays in place. */
bool WriteConfig(const std::vector<ClassDecl> &classes, const std::string &path, Report &report);

/*
 * Compares the configuration file at path with classes, as the library reads its class
 * lines: every class of the sources must be there with its number (a later line of the
 * same name renumbers the class, as in the library). Adds an error for each class that is
 * missing or numbered otherwise, with a note at its declaration in the sources.
 */
void CompareConfig(const std::vector<ClassDecl> &classes, const std::string &path, Report &report);

} // namespace tarvik::check

#endif
