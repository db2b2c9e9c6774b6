/*
 * Lookup.h - finding the text of an error code (internal to the library and its tools).
 *
 * A code's class is found in the class table, then the code's entry in that class's
 * compiled catalogue. ErrSend, ErrGet and TarvikCheck all go through these functions,
 * so that what the tool shows is what reports get; each caller words the outcome itself.
 */
#ifndef TARVIK_LOOKUP_H
#define TARVIK_LOOKUP_H

#include "Language.h"
#include "Settings.h"
#include "tarvik.h"

namespace tarvik
{

struct ReadBuffer; /* the catalogue reader's buffer (Catalogue.h) */

/* A class's catalogue in a language: its catalogue path (at most kPathMax characters)
   with the language's folder inserted before the file name. */
using TranslatedPathBuffer = char[kPathMax + 1 + kLanguageNameMax + 1];

/* Where the lookup of a code ended. */
enum class LookupEnd {
    SystemError, /* code -1: the text is that of errno; nothing is looked up */
    NoClass,     /* no entry of the code's class, or the entry kept has an empty name */
    CannotOpen,  /* the class's catalogue could not be opened (error in sysErr) */
    Unreadable,  /* its first read failed (sysErr) */
    Empty,       /* it has no first line */
    BadHeader,   /* its first line does not begin with the class's header */
    ReadError,   /* a read failed before an entry of the code was met (sysErr) */
    NoEntry,     /* it was read to its end without an entry of the code */
    Found,       /* the code's first entry gave the text */
};

/* What the lookup of one code found. */
struct LookupOutcome {
    LookupEnd end = LookupEnd::NoClass; /* in the default catalogue, unless language >= 0 */
    int errClass = 0;                   /* the code shifted right by 16 bits; 0 for -1 */
    const T_ClassInfo *entry = nullptr; /* the class entry the walk kept: the last match */
    int sysErr = 0;                     /* errno of a failed open or read */
    int language = -1;                  /* the language whose catalogue gave the text, or -1 */
};

/* How the lookup went in each language's catalogue, for tools that show it. */
struct TranslationTrace {
    struct Attempt {
        bool tried = false; /* the language has a folder: its catalogue was read */
        LookupEnd end = LookupEnd::NoEntry;
        int sysErr = 0;
        bool emptyText = false; /* Found, with an empty text: not a translation */
        TranslatedPathBuffer path = ""; /* its catalogue */
    } at[kMaxLanguages];
};

/* What a whole catalogue holds, for tools that show it; filled only when asked for. */
struct CatalogueTrace {
    int entries = 0;      /* lines that begin with '.', over the whole file */
    bool failed = false;  /* a read failed somewhere, even after the code's entry */
    int entryLine = 0;    /* line number of the code's first entry, 0 when none */
    char entry[512] = ""; /* that entry's piece, its newline dropped */
    char header[20] = ""; /* the first bytes of the file's first piece, its newline dropped */
};

/* One lookup in one compiled catalogue. */
struct CatalogueRequest {
    const char *path;                /* the catalogue */
    int errClass;                    /* the class whose header it must begin with */
    const int *code = nullptr;       /* the code sought; NULL: none */
    CatalogueTrace *trace = nullptr; /* given: the whole file is read and described here */
};

/* How a lookup in a catalogue ended. */
struct CatalogueOutcome {
    LookupEnd end;  /* CannotOpen, Unreadable, Empty, BadHeader, ReadError, NoEntry or Found */
    int sysErr = 0; /* errno of a failed open or read */
};

/*
 * Reads the compiled catalogue of request: checks its header, then looks for the first
 * entry of the code, whose text (at most 1023 bytes, one trailing newline dropped) goes to
 * body. The file is read into buffer. The scan stops at that entry, unless a trace is
 * asked for; a lookup without a trace may be answered from the catalogue's index.
 */
CatalogueOutcome ScanCatalogue(const CatalogueRequest &request, char (&body)[1024],
                               ReadBuffer &buffer);

/*
 * Writes into path the catalogue of the class of entry in language: the folder language
 * of the class's directory, then the class's file name. False when entry's catalogue path
 * does not end with the class's file name, so that the directory is not known.
 */
bool TranslatedPath(const T_ClassInfo &entry, std::string_view language,
                    TranslatedPathBuffer &path);

/*
 * Looks code up: -1 is the system error; any other code's class is found in table, the
 * head that ErrCfgGet gave (the entry that a walk keeps when the last match wins), then
 * the code is sought in that class's catalogue in each of the languages in turn, and last
 * in its default catalogue, as ScanCatalogue does. A language's catalogue gives the text
 * when it is there, begins with the class's header and has a non-empty text for the code;
 * otherwise the next one is tried, silently. The default catalogue is read with trace
 * when given; translations, when given, tells how each language went. body receives the
 * text when it is found.
 */
LookupOutcome LookupCode(const T_ClassInfo *table, int code, const LanguageList &languages,
                         char (&body)[1024], ReadBuffer &buffer, CatalogueTrace *trace = nullptr,
                         TranslationTrace *translations = nullptr);

} // namespace tarvik

#endif
