/*
 * Translation.h - TarvikCheck --source REF... --translation LANG=FILE...: a translation
 * of the reference sources held to them.
 *
 * A translation is a catalogue source (or several) with the classes of the reference,
 * each with the reference's number and its errors under the same names in the same order,
 * so that every error keeps its code; the compiled translation goes into the folder LANG
 * beside the reference's catalogues, where the library looks for it. An error may be left
 * untranslated: declared without a text, or left out at the end of its class (or its whole
 * class left out); its code then shows the reference text.
 *
 * After each translated error, a note line
 *
 *   #: from "reference text"
 *
 * holds the reference text that the translation was made from: when the reference text
 * changes, the translation is stale. TarvikCheck --import-po writes these notes.
 */
#ifndef TARVIK_TRANSLATION_H
#define TARVIK_TRANSLATION_H

#include "SourceCheck.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::check
{

/* A translation given on the command line: its language and its files. */
struct Translation {
    std::string language;
    std::vector<std::string> files;
};

/*
 * Reads the value of --translation, LANG=FILE, into translations: the file joins the
 * translation of LANG, which is added when it is new. False when the value is not of that
 * form or LANG cannot name a language's folder.
 */
bool AddTranslationArg(std::string_view arg, std::vector<Translation> &translations);

/* Whether name can name the language of a translation: a folder's name, not C or POSIX. */
bool IsTranslationLanguage(std::string_view name);

/* Where a reference error stands in a translation. */
enum class TranslationState {
    Translated, /* translated from today's reference text */
    Stale,      /* translated from another text, or from one not known */
    Missing,    /* not translated */
};

/* A reference error with a text, and its translation. */
struct TranslatedError {
    const ClassDecl *cls;
    const ErrorDecl *error;
    const ErrorDecl *translation; /* at the error's place, with its name; NULL: none */
    TranslationState state;
};

/* How a translation covers the reference, error by error (errors without a text aside). */
struct TranslationCheck {
    std::vector<ClassDecl> classes; /* the translation's, which errors point into */
    std::vector<TranslatedError> errors;
    int translated = 0, stale = 0, missing = 0;
};

/*
 * Holds the translation of t, whose files were read into translated (kept in the result),
 * to the reference:
 * adds to report an error for each class not in the reference or numbered otherwise,
 * each error not in it, and the first error of a class out of the reference's order
 * (whose code would not be the reference's); and a warning for each stale or missing
 * translation. Returns every reference error with its translation and the counts.
 */
TranslationCheck CheckTranslation(const std::vector<ClassDecl> &reference, const Translation &t,
                                  std::vector<ClassDecl> translated, Report &report);

} // namespace tarvik::check

#endif
