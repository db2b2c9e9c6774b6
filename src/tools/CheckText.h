/*
 * CheckText.h - every text that TarvikCheck prints, in French and in English (ToolText.h):
 * its usage and help, the lines of the configuration mode, the findings of the source,
 * lock, configuration and translation checks, --explain, and the lines that close a run.
 * What it writes into files (the code lock, the configuration, a translation, the
 * references and exports) is not here: a file does not change with the language of the
 * person who made it.
 */
#ifndef TARVIK_CHECKTEXT_H
#define TARVIK_CHECKTEXT_H

#include "ToolText.h"

namespace tarvik::check
{

// Identifies every text the tool prints. Each enumerator must sit at the same position as its
// entry in kMessages, which the static_assert after the table holds the build to. So a new message
// is inserted at the same place in both lists, never only appended to one. The comments inside the
// enum group the ids by the part of the tool that prints them.
enum class Msg {
    /* usage and help */
    Usage,
    // Help, like Usage above it, is a whole multi-line block rather than a phrase with
    // placeholders. It begins with a line feed, so it prints after a blank line. Beyond the
    // options, it documents the environment variables that choose the language and the exit
    // statuses: 0 when sound, 1 when a problem is found, 2 for wrong arguments. Any change to
    // options or statuses has to be made in both the French and the English text.
    Help,
    /* the configuration mode */
    VariableUnset,
    // Languages takes {1} as the list of languages, then a variable name {2} and its value {3},
    // which it quotes. NoLanguages reuses that name/value pair as {1} and {2}. NoLanguageVariable
    // takes no argument: neither a variable nor a locale supplied a language.
    Languages,
    NoLanguages,
    NoLanguageVariable,
    // LoadSound and LoadFailed are the two outcomes of one configuration load. Neither takes an
    // argument.
    LoadSound,
    LoadFailed,
    // WalkOrder heads a table whose TableLine rows are indented by two spaces and whose
    // TranslationLine rows by four. The indentation alone shows which class a translation line
    // belongs to.
    WalkOrder,
    TableLine,
    TranslationLine,
    // Trap takes a whole warning phrase as {1} and prints it at four spaces, under a class row.
    // TrapEmptyName, TrapLineEnd, TrapOutOfRange and TrapHidden are such phrases: they have no
    // prefix and no indentation of their own, so they read correctly only inside Trap.
    Trap,
    TrapEmptyName,
    TrapLineEnd,
    // The bounds 0 and 32767 are written into both strings, not passed as arguments. Changing the
    // range means editing both languages here and in ClassNumberOutOfRange, which states the same
    // bounds.
    TrapOutOfRange,
    // {1} is the other class: the one with the same number, met later in the walk, that takes
    // precedence over this one.
    TrapHidden,
    NoClassConfigured,
    // In both CannotOpenFile and CannotRead, {1} is the reason for the failure, printed between
    // parentheses after the phrase.
    CannotOpenFile,
    CannotRead,
    EmptyFile,
    // {1} is the beginning the first line must have. BadFormatOtherClass adds three values: {2},
    // what the line actually is; {3}, the class number found in it; and {4}, the number the
    // configuration expected. For example, a catalogue of class 7 listed under class 9 is reported
    // with {3}=7 and {4}=9.
    BadFormat,
    BadFormatOtherClass,
    ReadError,
    // OneError and Errors are the singular and plural of the same count. With {1}=1, OneError
    // reads "1 error"; with {1}=3, Errors reads "3 errors". Say does not choose between them: the
    // id passed to it decides the form.
    OneError,
    Errors,
    // A bare phrase with no placeholder, phrased to follow a file name that has already been
    // printed.
    FifoOrSocket,
    // Opens the block printed for one code. {1} is printed first, and {2} after a $ sign. Every
    // Code* line below begins with two spaces so that it sits under this head.
    CodeHead,
    CodeNoClassConfigured,
    // The line for a code that is a system error; it takes no argument, since the text comes from
    // errno.
    CodeSystemError,
    CodeClass,
    // CodeClassAbsent, CodeEntryWithoutName and CodeAbsent all end with the same consequence, an
    // empty message body. The ids differ only in the reason each gives for it.
    CodeClassAbsent,
    CodeEntryWithoutName,
    CodeEntry,
    CodeAbsent,
    // The same outcome as CodeAbsent, with the added reason that a code whose bit 31 is set is
    // never found.
    CodeAbsentBit31,
    // The text is only two spaces of indentation followed by {1}. A caller's own text therefore
    // prints unchanged, at the depth of the other code lines.
    CodeState,
    CodeTranslated,
    // {3} is the reason a language gives no text. CodeNotInTranslation and CodeEmptyTranslation
    // are bare phrases made for that slot. CodeTranslated, above, has no reason slot at all.
    CodeNotTranslated,
    CodeNotInTranslation,
    CodeEmptyTranslation,
    // CodeLine and TextLine show a configuration line with its number, and the text found, under a
    // code's head.
    CodeLine,
    TextLine,
    // {1} is quoted, and the line is said to be ignored. NotAnApplicationLine has the same shape
    // for .APPLICATION. Both describe a keyword written in another case or not at the start of the
    // line, the two forms MisspeltKeyword in CheckReport.h measures.
    NotAClassLine,
    NotAnApplicationLine,
    // {1} is the directory as read, quoted, so that the comment text taken for it shows.
    CommentAsDirectory,
    ApplicationInUserFile,
    // The limits of 254 characters, or 255 with the final "/", are part of the text, and
    // UserDirTooLong repeats them for the user directory. A change of limit is an edit in all four
    // strings.
    SystemDirTooLong,
    UserDirTooLong,
    UserDirMissing,
    // {2} is the reason in parentheses. {3} is a tail appended straight after ")".
    // InCurrentDirectory, which begins with its own separator (" : " in French, ": " in English),
    // is the text shaped to fill that tail.
    SystemFileMissing,
    SystemFileCannotOpen,
    UserFileMissing,
    UserFileCannotOpen,
    // Starts with its separator, so it can follow a closing parenthesis directly, as the {3} of
    // SystemFileMissing or SystemFileCannotOpen.
    InCurrentDirectory,
    SystemFileUnreadable,
    UserFileUnreadable,
    // The only phrase here that holds a line feed, so one id prints two lines, each with its own
    // two-space indent. {1} places the clash and {4} the line that gave the number first.
    NumberTaken,
    LoadOutOfMemory,
    // In LoadOutOfMemory and CataloguePathTooLong, {1} is the place reported. The 255-character
    // path limit is fixed in the text.
    CataloguePathTooLong,
    // Takes no argument. It states that the system file's classes are dropped along with the rest
    // of the configuration.
    AllDropped,
    // Both UnknownVariable and UnknownVariableMeant carry their own "Warning" prefix and no
    // indentation, unlike the Trap phrases. UnknownVariableMeant adds the likely intended variable
    // as {2}.
    UnknownVariable,
    UnknownVariableMeant,
    // Three outcomes for the logger named {1}. Only LoggerUnreachable gives a reason, {2}, and
    // adds that reports do not get through.
    LoggerReachable,
    LoggerReachableStream,
    LoggerUnreachable,
    /* findings: their lines */
    FindingError,
    // Each finding text puts {1} directly before the severity word, with no space. {1} must
    // therefore be the whole location prefix with its own trailing separator: "a.src:12: " gives
    // "a.src:12: warning: ...". These texts give the FILE:LINE form described in CheckReport.h,
    // with "erreur", "attention" and "remarque" in French.
    FindingWarning,
    // The note form matches the back-pointer a Finding may carry. Texts below such as
    // FirstClassDefinition and ReferenceText read as such notes.
    FindingNote,
    /* catalogue sources */
    ClassWithoutErrors,
    MissingClassName,
    // The 39-character limit is written into the text, as it is in ErrorNameTooLong.
    ClassNameTooLong,
    MissingClassNumber,
    // {1} is the number as written. {2} is the number the class would get instead.
    MalformedClassNumber,
    // {1} is the number found. The bounds are the same 0 to 32767 as in TrapOutOfRange.
    ClassNumberOutOfRange,
    // ClassNameWithSlash and ClassNameNotIdentifier each take the class name as {1}. They describe
    // two different effects: files written into another directory, and macros that are not
    // identifiers.
    ClassNameWithSlash,
    ClassNameNotIdentifier,
    // {1} is the source file's name. {2} is the class whose output would carry that name.
    SourceOverwritten,
    // Several messages here come in pairs, where the second text points back to the first
    // occurrence: ClassTwice with FirstClassDefinition, NumberAlreadyTaken with
    // FirstNumberDefinition, ErrorTwice with FirstErrorDefinition, MacroTwice with
    // FirstMacroDefinition, and TranslatedTwice with FirstTranslation.
    ClassTwice,
    FirstClassDefinition,
    NumberAlreadyTaken,
    FirstNumberDefinition,
    // {1} is the byte count. The cut length, 255, is fixed in the text, as it is in
    // TranslationTooLong.
    TextTooLong,
    ClosingQuoteMissing,
    // {1} is the separator found between the name and the text.
    SeparatorBeforeText,
    // {1} is the quotation marks found instead of straight double quotes.
    OtherQuotes,
    // {1} is the character that cuts the name. {2} is the shortened name that would be declared.
    NameCut,
    TextWithoutQuotes,
    EmptyNote,
    // The list of note kinds (cause, action, see, about, from) is written out in both languages,
    // so adding a kind means editing both strings. EmptyKindNote, NoteBeforeClass and
    // NoteBeforeError take the kind as {1}.
    UnknownNoteKind,
    EmptyKindNote,
    NoteBeforeClass,
    NoteBeforeError,
    // Shows the expected form, #: from "text", in the message itself.
    MalformedFrom,
    // Three variants for the notes an error lacks: neither note, cause only, or action only. {1}
    // is the class and {2} the error. The Help text ties these warnings to --require-explanations.
    WithoutCauseOrAction,
    WithoutCause,
    WithoutAction,
    // {1} is the line as found, unquoted, unlike in NotAClassLine. The text warns that the errors
    // which follow would join the class before.
    MisspeltClassLine,
    // ErrorBeforeClass, ErrorNameTooLong and TooManyErrors each state a limit or a condition in
    // the text itself, not through an argument.
    ErrorBeforeClass,
    ErrorNameTooLong,
    // The limit of 65535 errors is fixed in both strings. {1} is the class.
    TooManyErrors,
    ErrorTwice,
    FirstErrorDefinition,
    // {1} is the macro. {2} and {3} are the error and class that defined it first.
    MacroTwice,
    FirstMacroDefinition,
    // Its English text is the same as CannotOpenFile's, but it is a separate id with different
    // French, so the two must not be merged.
    CannotOpenSource,
    // {1} is the byte count. The 511-byte piece length is part of the text.
    LineTooLong,
    // NulByte and NoClassDeclared take no argument.
    NulByte,
    NoClassDeclared,
    /* the code lock */
    ClassInLockTwice,
    // {1} is the error and {2} its class. A class line has to come before the errors of that class
    // in the lock.
    ErrorWithoutLockedClass,
    ErrorInLockTwice,
    // Spells out the two line forms the lock holds, "class CLASS NUMBER" and "error CLASS ERROR
    // 0xCODE". {1} is the line that matches neither.
    UnreadableLockLine,
    // Open, read and write failures of the lock each take the reason as {1}.
    CannotOpenLock,
    CannotReadLock,
    CannotWriteLock,
    // {1} is the class, {2} its number in the lock and {3} its number in the sources. The text
    // adds that every code of the class changes.
    ClassRenumbered,
    // {1} and {2} name the error. {3} is the code in the lock and {4} the code in the sources.
    CodeChanged,
    // {3} is the code the added error takes, and {4} is the error that held that code before.
    AddedInTheMiddle,
    // ClassVanished is followed in sense by NumberNowOf, which names the class now holding the
    // number. ErrorVanished is followed in the same way by CodeNowOf.
    ClassVanished,
    NumberNowOf,
    ErrorVanished,
    CodeNowOf,
    // LockMissing names --update-lock, and LockNotUpdated names --accept-renumbering. Both option
    // names are hard-coded in the text and must match the options listed in Usage and Help.
    LockMissing,
    LockNotUpdated,
    // {1} is the lock's name. {2} counts additions and {3} accepted changes.
    LockUpdated,
    /* the configuration of the sources */
    CannotOpenConfig,
    // Configuration read and write failures take the reason as {1}.
    CannotReadConfig,
    CannotWriteConfig,
    // {1} is the class. Its codes would have no text.
    ClassNotConfigured,
    // {2} is the configuration's number and {3} the number in the sources. ClassDeclaredWith is a
    // note form giving the declared number.
    ClassNumberDiffers,
    ClassDeclaredWith,
    /* translations */
    ClassNotInReference,
    // {2} is the number here and {3} the number in the reference. InTheReference is a note form
    // giving the reference value.
    ClassNumberNotReference,
    InTheReference,
    // Names the error as {1}.{2}, that is, class and error joined by a dot, as most translation
    // texts do.
    ErrorNotInReference,
    // {3} is the error's rank here and {4} its rank in the reference. {5} is the code it would get
    // and {6} the code it should have. For example, an error third here but second in the
    // reference would get the third code of its class.
    ErrorMisplaced,
    // {4}, in parentheses, is the reason. The text says the reference text will be shown in place
    // of a translation.
    NoTranslation,
    ClassNotTranslated,
    EmptyTranslation,
    // {3} is the text the translation was made from, and {4} is what the reference now says. Both
    // are printed between quotes.
    StaleTranslation,
    // Without a #: from note, there is no recorded reference text to compare, so staleness cannot
    // be judged.
    WithoutFrom,
    ReferenceText,
    // Coverage and TranslationWritten report the same three counts, in the same order: translated,
    // stale, missing.
    Coverage,
    /* PO files */
    NotUtf8,
    // NotUtf8 names the text that a PO file cannot hold.
    UnreadablePoLine,
    MalformedPoString,
    PluralForm,
    // {1} is the declared character set. Only UTF-8 is accepted.
    PoCharset,
    // WithoutContext and UnknownContext both end with the message being ignored. UnknownContext
    // quotes the msgctxt it could not match.
    WithoutContext,
    UnknownContext,
    TranslatedTwice,
    FirstTranslation,
    // The four texts from here to TranslationNul give the conditions a translation must meet to
    // become a catalogue text: one line, no straight double quote, at most 255 bytes, and no NUL
    // byte.
    TranslationLineBreak,
    TranslationQuote,
    TranslationTooLong,
    TranslationNul,
    // Unlike the fixed limits elsewhere, the byte limit here is passed in as {2}.
    UnusableMsgid,
    CannotWriteTranslation,
    // {1} is the file written, followed by the same three counts as Coverage.
    TranslationWritten,
    /* --explain */
    ExplainUnknown,
    // {1} is the code or name asked for.
    ExplainClass,
    // The Explain lines are indented by two spaces under the error they describe. ExplainSource
    // takes a file as {1} and a line as {2}.
    ExplainAbout,
    ExplainCode,
    ExplainName,
    ExplainCause,
    ExplainAction,
    ExplainSee,
    ExplainSource,
    // A bare placeholder value, fit for the slot of an Explain line that has nothing to show.
    ExplainNone,
};

// Each entry is an id followed by its French text and then its English text, in that order in
// every entry shown. The table is constexpr, so the order check just after it runs at compile
// time.
inline constexpr tooltext::Message<Msg> kMessages[] = {
    {Msg::Usage,
     "\nUsage : TarvikCheck [--log] [code...]\n"
     "        TarvikCheck --source fichier... [--werror] [--require-explanations]\n"
     "                    [--lock verrou [--update-lock [--accept-renumbering]]]\n"
     "                    [--config config | --write-config config]\n"
     "                    [--translation langue=fichier...]\n"
     "                    [--explain code | --doc md|html|man|journal | --export "
     "json|python\n"
     "                     | --export-po langue]\n"
     "        TarvikCheck --source fichier... --import-po po --write-translation fichier\n"
     "        TarvikCheck --help | --version\n"
     "\n        avec code = code d'erreur en decimal, ou en hexadecimal precede de 0x\n",
     "\nUsage: TarvikCheck [--log] [code...]\n"
     "       TarvikCheck --source file... [--werror] [--require-explanations]\n"
     "                   [--lock lock [--update-lock [--accept-renumbering]]]\n"
     "                   [--config config | --write-config config]\n"
     "                   [--translation language=file...]\n"
     "                   [--explain code | --doc md|html|man|journal | --export json|python\n"
     "                    | --export-po language]\n"
     "       TarvikCheck --source file... --import-po po --write-translation file\n"
     "       TarvikCheck --help | --version\n"
     "\n       where code = an error code in decimal, or in hexadecimal after 0x\n"},
    {Msg::Help,
     "\n"
     "Sans --source : la configuration telle que la bibliotheque la lit, l'etat de\n"
     "chaque catalogue et, pour chaque code, l'endroit ou sa recherche s'arrete.\n"
     "\n"
     "  --log                   dit si le journal systeme est joignable\n"
     "  --source fichier...     verifie les sources de catalogue, sans rien ecrire\n"
     "  --werror                compte les avertissements comme des erreurs\n"
     "  --require-explanations  avertit pour chaque erreur sans #: cause ou #: action\n"
     "  --lock verrou           compare les codes des sources au fichier verrou\n"
     "  --update-lock           ecrit dans le verrou les classes et erreurs ajoutees\n"
     "  --accept-renumbering    y enregistre aussi les codes changes ou disparus\n"
     "  --config config         verifie que la configuration donne a chaque classe\n"
     "                          des sources son numero\n"
     "  --write-config config   ecrit la configuration des sources : une ligne de\n"
     "                          classe par classe, pour les catalogues voisins\n"
     "  --translation langue=fichier\n"
     "                          verifie une traduction des sources : memes classes,\n"
     "                          memes erreurs dans le meme ordre, textes a jour\n"
     "  --explain code          explique une erreur (code, R_CLASSE_NOM ou CLASSE.NOM)\n"
     "  --doc format            ecrit la reference des erreurs : md, html, man, journal\n"
     "                          (avec --lock : et les codes retires depuis le verrou)\n"
     "  --export format         ecrit les codes pour un autre langage : json, python\n"
     "  --export-po langue      ecrit un fichier PO des textes a traduire dans la\n"
     "                          langue (avec --translation : et leur traduction)\n"
     "  --import-po po          lit un fichier PO traduit...\n"
     "  --write-translation fichier\n"
     "                          ...et ecrit la source de catalogue de sa traduction\n"
     "  --help                  affiche ce texte\n"
     "  --version               affiche la version\n"
     "\n"
     "Les textes de TarvikCheck sont en anglais, en francais quand la langue de\n"
     "l'environnement le demande (TARVIK_CFG_LANG, LANGUAGE, LC_ALL, LC_MESSAGES,\n"
     "LANG).\n"
     "\n"
     "Etat de sortie : 0 si tout est correct, 1 si un probleme est trouve, 2 si les\n"
     "arguments sont incorrects.\n",
     "\n"
     "Without --source: the configuration as the library reads it, the state of each\n"
     "catalogue and, for each code, where its lookup stops.\n"
     "\n"
     "  --log                   says whether the system logger can be reached\n"
     "  --source file...        checks the catalogue sources, writing nothing\n"
     "  --werror                counts warnings as errors\n"
     "  --require-explanations  warns for every error without #: cause or #: action\n"
     "  --lock lock             compares the codes of the sources with the lock file\n"
     "  --update-lock           writes the classes and errors added into the lock\n"
     "  --accept-renumbering    records there the codes changed or gone as well\n"
     "  --config config         checks that the configuration gives each class of the\n"
     "                          sources its number\n"
     "  --write-config config   writes the configuration of the sources: one class\n"
     "                          line per class, for the catalogues beside it\n"
     "  --translation language=file\n"
     "                          checks a translation of the sources: the same classes,\n"
     "                          the same errors in the same order, texts up to date\n"
     "  --explain code          explains an error (code, R_CLASS_NAME or CLASS.NAME)\n"
     "  --doc format            writes the reference of the errors: md, html, man,\n"
     "                          journal (with --lock: and the codes withdrawn since)\n"
     "  --export format         writes the codes for another language: json, python\n"
     "  --export-po language    writes a PO file of the texts to translate into the\n"
     "                          language (with --translation: and their translation)\n"
     "  --import-po po          reads a translated PO file...\n"
     "  --write-translation file\n"
     "                          ...and writes the catalogue source of its translation\n"
     "  --help                  prints this text\n"
     "  --version               prints the version\n"
     "\n"
     "TarvikCheck speaks English, and French when the environment's language asks for\n"
     "it (TARVIK_CFG_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG).\n"
     "\n"
     "Exit status: 0 when everything is sound, 1 when a problem is found, 2 when the\n"
     "arguments are wrong.\n"},

    {Msg::VariableUnset, "{1} non defini", "{1} not set"},
    {Msg::Languages, "Langues des textes : {1}, puis les catalogues par defaut ({2}=\"{3}\")",
     "Text languages: {1}, then the default catalogues ({2}=\"{3}\")"},
    {Msg::NoLanguages, "Langues des textes : aucune, les catalogues par defaut seuls ({1}=\"{2}\")",
     "Text languages: none, the default catalogues alone ({1}=\"{2}\")"},
    {Msg::NoLanguageVariable,
     "Langues des textes : aucune, les catalogues par defaut seuls (ni TARVIK_CFG_LANG ni "
     "locale)",
     "Text languages: none, the default catalogues alone (neither TARVIK_CFG_LANG nor a "
     "locale)"},
    {Msg::LoadSound, "Chargement de la configuration : correct", "Configuration load: sound"},
    {Msg::LoadFailed, "Chargement de la configuration : en echec", "Configuration load: failed"},
    {Msg::WalkOrder, "Classes, dans l'ordre de parcours :", "Classes, in walk order:"},
    {Msg::TableLine, "  classe {1} {2} : {3} : {4}", "  class {1} {2}: {3}: {4}"},
    {Msg::TranslationLine, "    traduction {1} : {2} : {3}", "    translation {1}: {2}: {3}"},
    {Msg::Trap, "    Attention : {1}", "    Warning: {1}"},
    {Msg::TrapEmptyName, "nom de classe vide : aucun code de cette classe n'a de texte",
     "empty class name: no code of this class has a text"},
    {Msg::TrapLineEnd, "le nom de classe contient une fin de ligne (ligne de classe sans numero ?)",
     "the class name holds a line end (a class line without a number?)"},
    {Msg::TrapOutOfRange,
     "numero de classe hors de 0 a 32767 : ses codes ne peuvent pas etre trouves",
     "class number outside 0 to 32767: its codes cannot be found"},
    {Msg::TrapHidden, "masquee par la classe {1} de meme numero, rencontree plus loin",
     "hidden by class {1} of the same number, met later in the walk"},
    {Msg::NoClassConfigured, "Aucune classe configuree : aucun message ne sera envoye",
     "No class configured: no message will be sent"},
    {Msg::CannotOpenFile, "Impossible d'ouvrir le fichier ({1})", "cannot open the file ({1})"},
    {Msg::CannotRead, "lecture impossible ({1})", "cannot read it ({1})"},
    {Msg::EmptyFile, "fichier vide", "empty file"},
    {Msg::BadFormat, "format incorrect : la premiere ligne doit commencer par {1}",
     "wrong format: the first line must begin with {1}"},
    {Msg::BadFormatOtherClass,
     "format incorrect : la premiere ligne doit commencer par {1} ; elle est {2} : le "
     "catalogue de la classe numero {3}, pas {4} comme dans la configuration",
     "wrong format: the first line must begin with {1}; it is {2}: the catalogue of class "
     "number {3}, not {4} as in the configuration"},
    {Msg::ReadError, "erreur de lecture", "read error"},
    {Msg::OneError, "{1} erreur", "{1} error"},
    {Msg::Errors, "{1} erreurs", "{1} errors"},
    {Msg::FifoOrSocket, "une FIFO ou une socket, que la bibliotheque ne lit pas",
     "a FIFO or a socket, which the library does not read"},
    {Msg::CodeHead, "Code {1} (${2}) :", "Code {1} (${2}):"},
    {Msg::CodeNoClassConfigured, "  aucune classe configuree : aucun message ne sera envoye",
     "  no class configured: no message will be sent"},
    {Msg::CodeSystemError, "  erreur systeme : le texte est celui de errno",
     "  system error: the text is that of errno"},
    {Msg::CodeClass, "  classe {1}", "  class {1}"},
    {Msg::CodeClassAbsent, "  classe absente de la configuration : le corps du message sera vide",
     "  class not in the configuration: the message body will be empty"},
    {Msg::CodeEntryWithoutName, "  entree de classe sans nom : le corps du message sera vide",
     "  class entry without a name: the message body will be empty"},
    {Msg::CodeEntry, "  entree {1} : {2}", "  entry {1}: {2}"},
    {Msg::CodeAbsent, "  code absent du catalogue : le corps du message sera vide",
     "  code not in the catalogue: the message body will be empty"},
    {Msg::CodeAbsentBit31,
     "  code absent du catalogue (un code dont le bit 31 est mis n'est jamais trouve) : le "
     "corps du message sera vide",
     "  code not in the catalogue (a code with bit 31 set is never found): the message body "
     "will be empty"},
    {Msg::CodeState, "  {1}", "  {1}"},
    {Msg::CodeTranslated, "  traduction {1} : {2}", "  translation {1}: {2}"},
    {Msg::CodeNotTranslated, "  traduction {1} : {2} : {3}", "  translation {1}: {2}: {3}"},
    {Msg::CodeNotInTranslation, "code absent", "code not there"},
    {Msg::CodeEmptyTranslation, "texte vide, non traduit", "empty text, not translated"},
    {Msg::CodeLine, "  ligne {1} : {2}", "  line {1}: {2}"},
    {Msg::TextLine, "  texte : {1}", "  text: {1}"},
    {Msg::NotAClassLine,
     "\"{1}\" n'est pas une ligne de classe : le mot-cle s'ecrit .CLASS, en majuscules, au "
     "debut de la ligne (la ligne est ignoree)",
     "\"{1}\" is not a class line: the keyword is written .CLASS, in upper case, at the start "
     "of the line (the line is ignored)"},
    {Msg::NotAnApplicationLine,
     "\"{1}\" n'est pas une ligne d'application : le mot-cle s'ecrit .APPLICATION, en "
     "majuscules, au debut de la ligne (la ligne est ignoree)",
     "\"{1}\" is not an application line: the keyword is written .APPLICATION, in upper "
     "case, at the start of the line (the line is ignored)"},
    {Msg::CommentAsDirectory,
     "repertoire \"{1}\" : un commentaire pris pour le repertoire des catalogues de la classe",
     "directory \"{1}\": a comment taken for the directory of the class's catalogues"},
    {Msg::ApplicationInUserFile,
     "ligne d'application dans le fichier utilisateur : la bibliotheque ne les lit que dans "
     "le fichier systeme",
     "application line in the user file: the library reads them in the system file only"},
    {Msg::SystemDirTooLong,
     "  repertoire du fichier systeme (TARVIK_CFG_DIR) trop long : 254 caracteres au plus, ou "
     "255 avec le \"/\" final",
     "  directory of the system file (TARVIK_CFG_DIR) too long: 254 characters at most, or 255 "
     "with the final \"/\""},
    {Msg::UserDirTooLong,
     "  repertoire du fichier utilisateur (TARVIK_CFG_DIR_USER) trop long : 254 caracteres au "
     "plus, ou 255 avec le \"/\" final",
     "  directory of the user file (TARVIK_CFG_DIR_USER) too long: 254 characters at most, or "
     "255 with the final \"/\""},
    {Msg::UserDirMissing,
     "  repertoire utilisateur \"{1}\" (TARVIK_CFG_DIR_USER) absent : le fichier utilisateur "
     "ne peut pas y etre",
     "  user directory \"{1}\" (TARVIK_CFG_DIR_USER) missing: the user file cannot be there"},
    {Msg::SystemFileMissing, "  fichier systeme \"{1}\" absent ({2}){3}",
     "  system file \"{1}\" missing ({2}){3}"},
    {Msg::SystemFileCannotOpen, "  fichier systeme \"{1}\" impossible a ouvrir ({2}){3}",
     "  system file \"{1}\" cannot be opened ({2}){3}"},
    {Msg::UserFileMissing, "  fichier utilisateur \"{1}\" absent ({2})",
     "  user file \"{1}\" missing ({2})"},
    {Msg::UserFileCannotOpen, "  fichier utilisateur \"{1}\" impossible a ouvrir ({2})",
     "  user file \"{1}\" cannot be opened ({2})"},
    {Msg::InCurrentDirectory,
     " : TARVIK_CFG_DIR n'est pas defini, il est cherche dans le repertoire courant",
     ": TARVIK_CFG_DIR is not set, so it is looked for in the current directory"},
    {Msg::SystemFileUnreadable, "  fichier systeme \"{1}\" illisible ({2})",
     "  system file \"{1}\" unreadable ({2})"},
    {Msg::UserFileUnreadable, "  fichier utilisateur \"{1}\" illisible ({2})",
     "  user file \"{1}\" unreadable ({2})"},
    {Msg::NumberTaken,
     "  {1} : numero de classe {2} deja pris par la classe {3}\n"
     "  {4} : la ligne qui le lui donne",
     "  {1}: class number {2} already taken by class {3}\n"
     "  {4}: the line that gives it"},
    {Msg::LoadOutOfMemory, "  {1} : memoire insuffisante", "  {1}: out of memory"},
    {Msg::CataloguePathTooLong, "  {1} : chemin du catalogue de plus de 255 caracteres",
     "  {1}: catalogue path over 255 characters"},
    {Msg::AllDropped,
     "  toute la configuration est abandonnee, classes du fichier systeme comprises",
     "  the whole configuration is dropped, the system file's classes included"},
    {Msg::UnknownVariable, "Attention : la bibliotheque ne lit pas la variable {1}",
     "Warning: the library does not read the variable {1}"},
    {Msg::UnknownVariableMeant,
     "Attention : la bibliotheque ne lit pas la variable {1} : voulez-vous dire {2} ?",
     "Warning: the library does not read the variable {1}: did you mean {2}?"},
    {Msg::LoggerReachable, "Journal systeme \"{1}\" : joignable",
     "System logger \"{1}\": reachable"},
    {Msg::LoggerReachableStream, "Journal systeme \"{1}\" : joignable (socket de flux)",
     "System logger \"{1}\": reachable (a stream socket)"},
    {Msg::LoggerUnreachable,
     "Journal systeme \"{1}\" : injoignable ({2}) : les rapports ne lui parviennent pas",
     "System logger \"{1}\": unreachable ({2}): reports do not reach it"},

    {Msg::FindingError, "{1}erreur : {2}", "{1}error: {2}"},
    {Msg::FindingWarning, "{1}attention : {2}", "{1}warning: {2}"},
    {Msg::FindingNote, "{1}remarque : {2}", "{1}note: {2}"},

    {Msg::ClassWithoutErrors, "classe {1} sans erreur", "class {1} without errors"},
    {Msg::MissingClassName, "il manque le nom de classe", "the class name is missing"},
    {Msg::ClassNameTooLong, "nom de classe trop long (39 caracteres au plus)",
     "class name too long (39 characters at most)"},
    {Msg::MissingClassNumber, "il manque le numero de classe", "the class number is missing"},
    {Msg::MalformedClassNumber, "numero de classe {1} mal forme : la classe aurait le numero {2}",
     "malformed class number {1}: the class would get the number {2}"},
    {Msg::ClassNumberOutOfRange,
     "numero de classe {1} hors de 0 a 32767 : la bibliotheque ne trouverait aucun texte de la "
     "classe",
     "class number {1} outside 0 to 32767: the library would find no text of the class"},
    {Msg::ClassNameWithSlash,
     "nom de classe {1} avec \"/\" : ses fichiers seraient ecrits dans un autre repertoire et "
     "son en-tete ne compilerait pas",
     "class name {1} with \"/\": its files would be written into another directory and its "
     "header would not compile"},
    {Msg::ClassNameNotIdentifier,
     "nom de classe {1} : des caracteres autres que lettres, chiffres et _ : ses macros ne "
     "seraient pas des identificateurs",
     "class name {1}: characters other than letters, digits and _: its macros would not be "
     "identifiers"},
    {Msg::SourceOverwritten,
     "le fichier source porte le nom {1}, que TarvikCompile ecrirait pour la classe {2} : il "
     "serait ecrase",
     "the source file is named {1}, which TarvikCompile would write for class {2}: it would "
     "be overwritten"},
    {Msg::ClassTwice,
     "classe {1} declaree deux fois : la seconde section remplacerait les fichiers de la "
     "premiere",
     "class {1} declared twice: the second section would replace the files of the first"},
    {Msg::FirstClassDefinition, "premiere definition de la classe {1}",
     "first definition of class {1}"},
    {Msg::NumberAlreadyTaken, "numero de classe {1} deja pris par la classe {2}",
     "class number {1} already taken by class {2}"},
    {Msg::FirstNumberDefinition, "premiere definition du numero de classe {1}",
     "first definition of class number {1}"},
    {Msg::TextTooLong, "texte de {1} octets : il serait coupe a 255",
     "text of {1} bytes: it would be cut to 255"},
    {Msg::ClosingQuoteMissing, "guillemet fermant absent : le texte va jusqu'a la fin de la ligne",
     "closing quote missing: the text runs to the end of the line"},
    {Msg::SeparatorBeforeText, "{1} entre le nom et le texte : le texte serait vide",
     "{1} between the name and the text: the text would be empty"},
    {Msg::OtherQuotes, "texte entre {1} et non entre guillemets droits \" : le texte serait vide",
     "text between {1} and not between double quotes \": the text would be empty"},
    {Msg::NameCut, "nom d'erreur coupe par {1} : TarvikCompile declarerait {2}, sans texte",
     "error name cut by {1}: TarvikCompile would declare {2}, without a text"},
    {Msg::TextWithoutQuotes, "texte sans guillemets apres le nom : le texte serait vide",
     "text without quotes after the name: the text would be empty"},
    {Msg::EmptyNote, "note vide", "empty note"},
    {Msg::UnknownNoteKind,
     "note de genre inconnu {1} : les genres sont cause, action, see, about et from",
     "note of an unknown kind {1}: the kinds are cause, action, see, about and from"},
    {Msg::EmptyKindNote, "note {1} vide", "empty {1} note"},
    {Msg::NoteBeforeClass, "note {1} avant toute classe : elle ne s'applique a rien",
     "{1} note before any class: it applies to nothing"},
    {Msg::NoteBeforeError, "note {1} avant toute erreur : elle ne s'applique a rien",
     "{1} note before any error: it applies to nothing"},
    {Msg::MalformedFrom,
     "note \"from\" mal formee : le texte de reference s'ecrit entre guillemets droits, #: "
     "from \"texte\"",
     "malformed \"from\" note: the reference text is written between double quotes, #: from "
     "\"text\""},
    {Msg::WithoutCauseOrAction, "erreur {1} {2} sans \"#: cause\" ni \"#: action\"",
     "error {1} {2} without \"#: cause\" or \"#: action\""},
    {Msg::WithoutCause, "erreur {1} {2} sans \"#: cause\"", "error {1} {2} without \"#: cause\""},
    {Msg::WithoutAction, "erreur {1} {2} sans \"#: action\"",
     "error {1} {2} without \"#: action\""},
    {Msg::MisspeltClassLine,
     "{1} n'est pas une ligne de classe : le mot-cle s'ecrit .CLASS, en majuscules, au debut "
     "de la ligne ; les erreurs qui suivent rejoindraient la classe precedente",
     "{1} is not a class line: the keyword is written .CLASS, in upper case, at the start of "
     "the line; the errors that follow would join the class before"},
    {Msg::ErrorBeforeClass, "erreur declaree avant toute classe : TarvikCompile s'arreterait ici",
     "error declared before any class: TarvikCompile would stop here"},
    {Msg::ErrorNameTooLong, "nom d'erreur trop long (39 caracteres au plus)",
     "error name too long (39 characters at most)"},
    {Msg::TooManyErrors,
     "plus de 65535 erreurs dans la classe {1} : TarvikCompile s'arreterait ici",
     "more than 65535 errors in class {1}: TarvikCompile would stop here"},
    {Msg::ErrorTwice, "erreur {1} declaree deux fois dans la classe {2}",
     "error {1} declared twice in class {2}"},
    {Msg::FirstErrorDefinition, "premiere definition de l'erreur {1}",
     "first definition of error {1}"},
    {Msg::MacroTwice, "macro {1} deja definie par l'erreur {2} de la classe {3}",
     "macro {1} already defined by error {2} of class {3}"},
    {Msg::FirstMacroDefinition, "premiere definition de la macro {1}",
     "first definition of macro {1}"},
    {Msg::CannotOpenSource, "impossible d'ouvrir le fichier ({1})", "cannot open the file ({1})"},
    {Msg::LineTooLong,
     "ligne de {1} octets : elle serait lue en morceaux de 511 octets, chacun pris pour une "
     "ligne",
     "line of {1} bytes: it would be read in pieces of 511 bytes, each taken for a line"},
    {Msg::NulByte, "octet nul : TarvikCompile ne lirait pas la ligne au-dela",
     "NUL byte: TarvikCompile would not read the line beyond it"},
    {Msg::NoClassDeclared, "aucune classe declaree : TarvikCompile n'ecrirait aucun fichier",
     "no class declared: TarvikCompile would write no file"},

    {Msg::ClassInLockTwice, "classe {1} deja dans le verrou", "class {1} already in the lock"},
    {Msg::ErrorWithoutLockedClass, "erreur {1} d'une classe {2} qu'aucune ligne class ne precede",
     "error {1} of a class {2} that no class line comes before"},
    {Msg::ErrorInLockTwice, "erreur {1} {2} deja dans le verrou",
     "error {1} {2} already in the lock"},
    {Msg::UnreadableLockLine,
     "ligne illisible : {1} (attendu : class CLASSE NUMERO, ou error CLASSE ERREUR 0xCODE)",
     "unreadable line: {1} (expected: class CLASS NUMBER, or error CLASS ERROR 0xCODE)"},
    {Msg::CannotOpenLock, "impossible d'ouvrir le verrou ({1})", "cannot open the lock ({1})"},
    {Msg::CannotReadLock, "lecture du verrou impossible ({1})", "cannot read the lock ({1})"},
    {Msg::CannotWriteLock, "impossible d'ecrire le verrou ({1})", "cannot write the lock ({1})"},
    {Msg::ClassRenumbered,
     "classe {1} renumerotee : {2} dans le verrou, {3} dans les sources ; tous ses codes "
     "changent",
     "class {1} renumbered: {2} in the lock, {3} in the sources; all its codes change"},
    {Msg::CodeChanged, "code de {1} {2} change : {3} dans le verrou, {4} dans les sources",
     "code of {1} {2} changed: {3} in the lock, {4} in the sources"},
    {Msg::AddedInTheMiddle,
     "erreur {1} {2} ajoutee au milieu de la classe : elle prend le code {3} de {4} ; "
     "ajoutez-la a la fin de la classe",
     "error {1} {2} added in the middle of the class: it takes the code {3} of {4}; add it at "
     "the end of the class"},
    {Msg::ClassVanished, "classe {1} absente des sources (numero {2} dans le verrou)",
     "class {1} not in the sources (number {2} in the lock)"},
    {Msg::NumberNowOf, "le numero {1} est maintenant celui de la classe {2}",
     "the number {1} is now that of class {2}"},
    {Msg::ErrorVanished, "erreur {1} {2} absente des sources (code {3} dans le verrou)",
     "error {1} {2} not in the sources (code {3} in the lock)"},
    {Msg::CodeNowOf, "le code {1} est maintenant celui de {2}", "the code {1} is now that of {2}"},
    {Msg::LockMissing, "verrou introuvable : creez-le avec --update-lock",
     "lock not found: create it with --update-lock"},
    {Msg::LockNotUpdated,
     "verrou non mis a jour : des codes changeraient (--accept-renumbering pour les "
     "enregistrer)",
     "lock not updated: codes would change (--accept-renumbering records them)"},
    {Msg::LockUpdated, "{1}: verrou mis a jour (ajouts : {2}, changements acceptes : {3})",
     "{1}: lock updated (additions: {2}, changes accepted: {3})"},

    {Msg::CannotOpenConfig, "impossible de lire la configuration ({1})",
     "cannot open the configuration ({1})"},
    {Msg::CannotReadConfig, "lecture de la configuration impossible ({1})",
     "cannot read the configuration ({1})"},
    {Msg::CannotWriteConfig, "impossible d'ecrire la configuration ({1})",
     "cannot write the configuration ({1})"},
    {Msg::ClassNotConfigured,
     "classe {1} absente de la configuration : ses codes n'auraient pas de texte",
     "class {1} not in the configuration: its codes would have no text"},
    {Msg::ClassNumberDiffers,
     "classe {1} : numero {2} dans la configuration, {3} dans les sources : ses codes "
     "n'auraient pas de texte",
     "class {1}: number {2} in the configuration, {3} in the sources: its codes would have no "
     "text"},
    {Msg::ClassDeclaredWith, "classe {1} declaree avec le numero {2}",
     "class {1} declared with the number {2}"},

    {Msg::ClassNotInReference,
     "classe {1} absente des sources de reference : ses textes ne seraient jamais lus",
     "class {1} is not in the reference sources: its texts would never be read"},
    {Msg::ClassNumberNotReference,
     "classe {1} numerotee {2} ici, {3} dans les sources de reference : ses textes ne seraient "
     "jamais lus",
     "class {1} numbered {2} here, {3} in the reference sources: its texts would never be "
     "read"},
    {Msg::InTheReference, "{1} dans les sources de reference", "{1} in the reference sources"},
    {Msg::ErrorNotInReference,
     "erreur {1}.{2} absente des sources de reference : son texte ne serait jamais lu",
     "error {1}.{2} is not in the reference sources: its text would never be read"},
    {Msg::ErrorMisplaced,
     "erreur {1}.{2} au rang {3} de sa classe, {4} dans les sources de reference : son code "
     "serait {5} et non {6}, et les erreurs qui la suivent seraient decalees de meme",
     "error {1}.{2} is number {3} of its class, {4} in the reference sources: its code would "
     "be {5} and not {6}, and the errors after it would be shifted alike"},
    {Msg::NoTranslation,
     "{1} : pas de traduction de {2}.{3} ({4}) : le texte de reference sera montre",
     "{1}: no translation of {2}.{3} ({4}): the reference text will show"},
    {Msg::ClassNotTranslated,
     "{1} : classe {2} absente de la traduction ({3}) : ses textes de reference seront montres",
     "{1}: class {2} missing from the translation ({3}): its reference texts will show"},
    {Msg::EmptyTranslation, "{1}.{2} non traduit (texte vide) : le texte de reference sera montre",
     "{1}.{2} not translated (empty text): the reference text will show"},
    {Msg::StaleTranslation,
     "traduction perimee de {1}.{2} : faite depuis \"{3}\", la reference dit maintenant \"{4}\"",
     "stale translation of {1}.{2}: made from \"{3}\", the reference now says \"{4}\""},
    {Msg::WithoutFrom,
     "traduction de {1}.{2} sans note #: from : on ne sait pas de quel texte de reference elle "
     "est faite",
     "translation of {1}.{2} without a #: from note: which reference text it was made from is "
     "not known"},
    {Msg::ReferenceText, "texte de reference de {1}.{2}", "reference text of {1}.{2}"},
    {Msg::Coverage, "{1} ({2}) : traduits : {3}, perimes : {4}, manquants : {5}",
     "{1} ({2}): translated: {3}, stale: {4}, missing: {5}"},

    {Msg::NotUtf8,
     "texte de {1}.{2} qui n'est pas de l'UTF-8 : un fichier PO ne peut pas le porter",
     "the text of {1}.{2} is not UTF-8: a PO file cannot carry it"},
    {Msg::UnreadablePoLine, "ligne illisible : {1}", "unreadable line: {1}"},
    {Msg::MalformedPoString, "chaine mal formee : {1}", "malformed string: {1}"},
    {Msg::PluralForm, "forme plurielle : les textes des catalogues n'en ont pas",
     "plural form: the texts of catalogues have none"},
    {Msg::PoCharset, "jeu de caracteres {1} : le fichier doit etre en UTF-8",
     "character set {1}: the file must be in UTF-8"},
    {Msg::WithoutContext, "message sans msgctxt : il ne nomme aucune erreur (ignore)",
     "message without msgctxt: it names no error (ignored)"},
    {Msg::UnknownContext,
     "msgctxt \"{1}\" : aucune erreur des sources de reference ne porte ce nom (ignore)",
     "msgctxt \"{1}\": no error of the reference sources has that name (ignored)"},
    {Msg::TranslatedTwice, "{1} traduit deux fois", "{1} translated twice"},
    {Msg::FirstTranslation, "premiere traduction de {1}", "first translation of {1}"},
    {Msg::TranslationLineBreak,
     "traduction de {1} sur plusieurs lignes : un texte de catalogue tient sur une ligne",
     "the translation of {1} spans several lines: a catalogue text is one line"},
    {Msg::TranslationQuote,
     "traduction de {1} avec un guillemet droit \", qui finirait le texte : employez-en un autre",
     "the translation of {1} holds a double quote \", which would end the text: use another "
     "quotation mark"},
    {Msg::TranslationTooLong, "traduction de {1} de {2} octets : elle serait coupee a 255",
     "the translation of {1} is {2} bytes long: it would be cut to 255"},
    {Msg::TranslationNul, "traduction de {1} avec un octet nul, qui finirait le texte",
     "the translation of {1} holds a NUL byte, which would end the text"},
    {Msg::UnusableMsgid,
     "texte de reference de {1} (msgid) sur plusieurs lignes, avec un guillemet droit ou un "
     "octet nul, ou de plus de {2} octets : une note #: from ne peut pas le porter",
     "the reference text of {1} (msgid) spans several lines, holds a double quote or a NUL "
     "byte, or is longer than {2} bytes: a #: from note cannot carry it"},
    {Msg::CannotWriteTranslation, "impossible d'ecrire la traduction ({1})",
     "cannot write the translation ({1})"},
    {Msg::TranslationWritten,
     "{1}: traduction ecrite (traduits : {2}, perimes : {3}, manquants : {4})",
     "{1}: translation written (translated: {2}, stale: {3}, missing: {4})"},

    {Msg::ExplainUnknown, "{1} : aucune des sources ne definit cette erreur",
     "{1}: none of the sources defines this error"},
    {Msg::ExplainClass, "  classe : {1} ({2})", "  class: {1} ({2})"},
    {Msg::ExplainAbout, "  a propos de la classe : {1}", "  about the class: {1}"},
    {Msg::ExplainCode, "  code : {1} ({2})", "  code: {1} ({2})"},
    {Msg::ExplainName, "  nom : {1}.{2}", "  name: {1}.{2}"},
    {Msg::ExplainCause, "  cause : {1}", "  cause: {1}"},
    {Msg::ExplainAction, "  action : {1}", "  action: {1}"},
    {Msg::ExplainSee, "  voir : {1}", "  see: {1}"},
    {Msg::ExplainSource, "  source : {1}:{2}", "  source: {1}:{2}"},
    {Msg::ExplainNone, "(aucune)", "(none)"},
};
// The build stops when tooltext::InIdOrder rejects the table. As the assert's message says, each
// entry has to stand at the position of its id.
static_assert(tooltext::InIdOrder(kMessages), "every message in the place of its id");

/* The message id in the language spoken, filled with args. */
inline std::string Say(Msg id, std::initializer_list<std::string_view> args = {})
{
    // Forwards to tooltext::Say with this table. Choosing the language and filling the
    // placeholders happen there.
    return tooltext::Say(kMessages, id, args);
}

} // namespace tarvik::check

#endif
