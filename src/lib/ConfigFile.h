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
 * cut to 255 characters. The system pass without a directory opens the bare file name.
 * False when the directory needs more than 255 characters, after the diagnostic of that
 * case when diagnose is set; also false for the user pass when TARVIK_CFG_DIR_USER is
 * unset.
 */
bool ConfigFilePath(const ConfigVariables &vars, ConfigPass pass, bool diagnose,
                    char (&dir)[kPathMax + 1], char (&path)[kPathMax + 1]);

/* A place in the configuration files: a pass's file and a line of it, from 1. */
struct ConfigPlace {
    ConfigPass pass = ConfigPass::System;
    int line = 0;
};

/* How the last load went with one configuration file. */
struct ConfigFileOutcome {
    enum class End {
        NotRead,    /* the load did not come to this file */
        Read,       /* read to its end */
        DirTooLong, /* its directory needs more than 255 characters */
        CannotOpen, /* it could not be opened: sysErr tells why */
        Unreadable, /* it is a FIFO or a socket, or a read failed: sysErr tells why */
        LineFailed, /* a class line failed: fault tells how, at place */
    } end = End::NotRead;
    enum class LineFault { NoMemory, CatalogueDirTooLong, DuplicateNumber } fault;
    char path[kPathMax + 1] = ""; /* the file, as the load named it */
    int sysErr = 0;
    ConfigPlace place;               /* LineFailed: the class line */
    int number = 0;                  /* DuplicateNumber: the number taken twice */
    ConfigPlace taken;               /* DuplicateNumber: where the class that has it got it */
    char takenBy[kNameMax + 1] = ""; /* DuplicateNumber: that class's name */
};

struct LoadOutcome {
    ConfigFileOutcome system, user;
};

/* How the last ErrCfgInit went, file by file, for TarvikCheck to explain a failure (the
   library's own diagnostic says what, this says where). */
const LoadOutcome &LastLoadOutcome();

} // namespace tarvik

#endif
