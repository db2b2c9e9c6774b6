/*
 * ConfigFile.h - how the configuration files are found and their class lines read
 * (internal to the library; TarvikCheck reads the files by the same rules).
 *
 * A class line is ".CLASS", blanks, NAME, blanks, NUMBER and optionally blanks and
 * DIRECTORY. The name ends at a blank or the end of the text (a carriage return or line
 * feed belongs to it) and keeps its first 39 bytes, a-z upper-cased; the number is read
 * from where the copy of the name stopped, as atoi reads it; the other fields end at a
 * blank, a carriage return, a line feed or the end of the text.
 */
#ifndef TARVIK_CONFIGFILE_H
#define TARVIK_CONFIGFILE_H

#include "CatalogueFormat.h"
#include "Settings.h"
#include "tarvik.h"

#include <cstddef>
#include <string_view>

namespace tarvik
{

constexpr char kDefaultConfigFile[] = "Tarvik.cfg";
constexpr char kApplicationKeyword[] = ".APPLICATION";

/* What a class line holds. */
struct ConfigClassLine {
    char name[kNameMax + 1];    /* upper-cased */
    int number;                 /* as atoi reads it, saturated */
    std::string_view directory; /* empty when the line names none */
};

/* Reads a class line; line points behind the keyword, into a NUL-terminated text. */
ConfigClassLine ReadConfigClassLine(const char *line);

/*
 * The entry of class number in the class table whose head ErrCfgGet gave (NULL: none):
 * the entry that a walk of the whole list keeps when the last match wins. Takes constant
 * time: the table carries its entries by number.
 */
const T_ClassInfo *FindClass(const T_ClassInfo *head, int number);

/* The configuration files of a load, in the order they are read. */
enum class ConfigPass { System, User };

/*
 * Forms the path of the pass's configuration file from vars: the pass's directory
 * (TARVIK_CFG_DIR, else the program's default directory; TARVIK_CFG_DIR_USER), prepared
 * into dir (empty, or its first 255 characters ending in "/"), followed by the file name,
 * cut to 255 characters. The system pass without a directory opens the bare file name. False when the directory
 * needs more than 255 characters, after the diagnostic of that case when diagnose is
 * set; also false for the user pass when TARVIK_CFG_DIR_USER is unset.
 */
bool ConfigFilePath(const ConfigVariables &vars, ConfigPass pass, bool diagnose,
                    char (&dir)[kPathMax + 1], char (&path)[kPathMax + 1]);

} // namespace tarvik

#endif
