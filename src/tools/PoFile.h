/*
 * PoFile.h - the translators' round trip through PO files, the format of gettext's tools,
 * Poedit and Weblate: TarvikCheck --source REF... --export-po LANG [--translation
 * LANG=FILE] writes one, --import-po FILE --source REF... --write-translation FILE reads
 * it back into a translation source (Translation.h).
 *
 * One message per error of the reference that has a text, in the order of the sources:
 *
 *   #. cause: ...                 the error's explanations, for the translator (and the
 *   #. action: ...                class's "about" before its first error)
 *   #: orderd.err:19              where the reference declares it
 *   #, fuzzy                      the translation is stale...
 *   #| msgid "old text"           ...made from that reference text, when it is known
 *   msgctxt "NET.Timeout"         the class and the error
 *   msgid "No answer ..."         the reference text
 *   msgstr "Pas de reponse ..."   the translation, empty when there is none
 *
 * The file is UTF-8 and every string is one line. The import takes a message's
 * translation, made from its msgid; when the message is fuzzy, from its previous msgid
 * (#|, which msgmerge --previous keeps) if that is another text, else from a text not
 * known, so that it stays stale until the fuzzy flag is taken off. It
 * writes every class and error of the reference, in its order, so that the codes are the
 * reference's: an error without a translation is declared without a text. A file made by
 * the export comes back from the import exactly, through msgmerge and editors alike.
 */
#ifndef TARVIK_POFILE_H
#define TARVIK_POFILE_H

#include "Translation.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tarvik::check
{

/*
 * Writes on out the PO file of the reference in language, whose project is named name,
 * with the translations of check when given. False, with nothing written and an error in
 * report, when a text is not UTF-8.
 */
bool WritePo(FILE *out, const std::string &name, const std::string &language,
             const std::vector<ClassDecl> &reference, const TranslationCheck *check,
             Report &report);

/*
 * Reads the PO file at po and writes, at target, the translation source of the reference
 * (whose sources are named by sources) that it holds. False, with nothing written, when
 * the file cannot be read or holds a message that a catalogue source cannot carry; the
 * findings and the closing line go to report.
 */
bool ImportPo(const std::string &po, const std::vector<ClassDecl> &reference,
              const std::vector<std::string> &sources, const std::string &target, Report &report);

} // namespace tarvik::check

#endif
