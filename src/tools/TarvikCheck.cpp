/*
 * TarvikCheck - the checks of the project's files, in three modes:
 *
 *   TarvikCheck [--log] [CODE...]   the configuration as the library sees it
 *   TarvikCheck --source FILE... [--werror] [--require-explanations] [--lock LOCK
 *               [--update-lock [--accept-renumbering]]] [--config CFG | --write-config
 *               CFG]   catalogue sources, the code lock, the configuration that serves them
 *   TarvikCheck --source FILE... [--lock LOCK] --explain CODE | --doc FORMAT |
 *               --export FORMAT   what the sources say of an error, a reference, an export
 *   TarvikCheck --source FILE... --translation LANG=FILE...   translations held to them
 *   TarvikCheck --source FILE... --export-po LANG [--translation LANG=FILE...] |
 *               --import-po PO --write-translation FILE   the translators' PO files
 *   TarvikCheck --help | --version
 *
 * The configuration mode shows the configuration, the class table in the order reports
 * walk it, the state of every catalogue, the lines of the configuration files that the
 * library passes over although they look meant, why a load failed, the TARVIK_CFG_*
 * variables that the library does not read, with --log whether the system logger can be
 * reached, and, for each code given (decimal, or hexadecimal after 0x), where its lookup
 * ends. It is the answer to "why is my report's body empty?". The configuration is loaded
 * by the library's own ErrCfgInit, from the same environment variables; its diagnostics
 * appear as they would in a program.
 *
 * The source mode is SourceCheck.cpp, CodeLock.cpp, SourceConfig.cpp and Translation.cpp,
 * and Reference.cpp, ReferenceDoc.cpp and PoFile.cpp for its outputs; it writes no file
 * but the lock, the configuration and the translation asked for.
 *
 * It speaks English, and French when the locale asks for it (CheckText.h).
 *
 * Bytes from files and the environment are printed with their control bytes escaped.
 * Exit status: 0 when everything checked is sound, 1 when a problem was found (or
 * standard output could not be written), 2 on a usage error.
 */
#include "tarvik.h"

#include "Catalogue.h"
#include "CatalogueFormat.h"
#include "CheckReport.h"
#include "CheckText.h"
#include "CodeLock.h"
#include "ConfigFile.h"
#include "InputFile.h"
#include "LineReader.h"
#include "Logger.h"
#include "Lookup.h"
#include "PoFile.h"
#include "Reference.h"
#include "Settings.h"
#include "SourceCheck.h"
#include "SourceConfig.h"
#include "TextScan.h"
#include "ToolVersion.h"
#include "Translation.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

using tarvik::check::Located;
using tarvik::check::Printable;
using tarvik::check::Report;
using tarvik::check::Severity;

constexpr int kExitSound = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;

tarvik::ReadBuffer ReadSpace; /* the catalogue reader's buffer, for every lookup */

using tarvik::check::Msg;
using tarvik::check::Say;

/* Prints text and a newline. */
void PrintLine(const std::string &text)
{
    printf("%s\n", text.c_str());
}

void Usage()
{
    fputs(Say(Msg::Usage).c_str(), stdout);
}

void Help()
{
    Usage();
    fputs(Say(Msg::Help).c_str(), stdout);
}

void ShowVariable(const char *name)
{
    const char *value = getenv(name);
    if (value)
        printf("%s = \"%s\"\n", name, Printable(value).c_str());
    else
        PrintLine(Say(Msg::VariableUnset, {name}));
}

/* The languages that the library tries before the default catalogues, and the variable
   that chose them. */
void ShowLanguages()
{
    const tarvik::LanguageSettings &settings = tarvik::ReadLanguageSettings();
    const char *variable = tarvik::LanguageSourceName(settings.source);
    const std::string value = Printable(settings.value);
    if (settings.list.count == 0) {
        PrintLine(settings.source == tarvik::LanguageSource::None
                      ? Say(Msg::NoLanguageVariable)
                      : Say(Msg::NoLanguages, {variable, value}));
        return;
    }
    std::string names;
    for (int i = 0; i < settings.list.count; ++i)
        names += (i ? " " : "") + Printable(settings.list.Name(i));
    PrintLine(Say(Msg::Languages, {names, variable, value}));
}

/* The state of a catalogue as a tool shows it: "3 errors", or what went wrong. */
std::string StateText(tarvik::LookupEnd end, int sysErr, int classCode,
                      const tarvik::CatalogueTrace &trace)
{
    using tarvik::LookupEnd;
    switch (end) {
    case LookupEnd::CannotOpen:
        return Say(Msg::CannotOpenFile, {strerror(sysErr)});
    case LookupEnd::Unreadable:
        return Say(Msg::CannotRead, {strerror(sysErr)});
    case LookupEnd::Empty:
        return Say(Msg::EmptyFile);
    case LookupEnd::BadHeader: {
        char ident[20];
        const std::string_view expected = tarvik::CatalogueHeader(classCode, ident);
        const std::string_view header = trace.header;
        std::size_t end;
        const int number = tarvik::ScanHex(tarvik::Tail(header, 2), &end);
        if (tarvik::Head(header, 2) == "!$" && end > 0)
            return Say(
                Msg::BadFormatOtherClass,
                {expected, Printable(header), std::to_string(number), std::to_string(classCode)});
        return Say(Msg::BadFormat, {expected});
    }
    case LookupEnd::ReadError:
        return Say(Msg::ReadError);
    default:
        if (trace.failed)
            return Say(Msg::ReadError);
        return Say(trace.entries > 1 ? Msg::Errors : Msg::OneError,
                   {std::to_string(trace.entries)});
    }
}

/* Whether a catalogue that ended its scan so is sound. */
bool Sound(tarvik::LookupEnd end, const tarvik::CatalogueTrace &trace)
{
    return (end == tarvik::LookupEnd::NoEntry || end == tarvik::LookupEnd::Found) && !trace.failed;
}

/* The state of the catalogue at path of class classCode, as a tool shows it; sound tells
   whether it can be read to its end and is the class's. */
std::string CatalogueState(const char *path, int classCode, bool *sound)
{
    char body[1024];
    tarvik::CatalogueTrace trace;
    const tarvik::CatalogueOutcome out =
        tarvik::ScanCatalogue({path, classCode, nullptr, &trace}, body, ReadSpace);
    *sound = Sound(out.end, trace);
    return StateText(out.end, out.sysErr, classCode, trace);
}

/* Prints the translated catalogues of class c, those of the languages that the library
   tries and that are there; false when one of them cannot be used. */
bool ShowTranslations(const T_ClassInfo &c)
{
    const tarvik::LanguageList &languages = tarvik::ReadLanguageSettings().list;
    bool sound = true;
    for (int i = 0; i < languages.count; ++i) {
        tarvik::TranslatedPathBuffer path;
        struct stat st;
        if (!tarvik::TranslatedPath(c, languages.Name(i), path) || stat(path, &st) != 0)
            continue;
        bool usable;
        const std::string state = CatalogueState(path, c.ClassCode, &usable);
        PrintLine(
            Say(Msg::TranslationLine, {Printable(languages.Name(i)), Printable(path), state}));
        sound = sound && usable;
    }
    return sound;
}

/* Prints the class table in walk order with each catalogue's state, its translations and
   the traps. */
bool ShowTable(const std::vector<const T_ClassInfo *> &table)
{
    bool sound = true;
    PrintLine(Say(Msg::WalkOrder));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const T_ClassInfo &c = *table[i];
        bool usable;
        const std::string state = CatalogueState(c.FilePath, c.ClassCode, &usable);
        PrintLine(Say(Msg::TableLine, {std::to_string(c.ClassCode), Printable(c.PkgName),
                                       Printable(c.FilePath), state}));
        sound = ShowTranslations(c) && sound && usable;

        std::vector<std::string> traps;
        if (c.PkgName[0] == '\0')
            traps.push_back(Say(Msg::TrapEmptyName));
        if (strpbrk(c.PkgName, "\r\n"))
            traps.push_back(Say(Msg::TrapLineEnd));
        if (c.ClassCode < tarvik::kClassMin || c.ClassCode > tarvik::kClassMax)
            traps.push_back(Say(Msg::TrapOutOfRange));
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[j]->ClassCode == c.ClassCode)
                traps.push_back(Say(Msg::TrapHidden, {Printable(table[j]->PkgName)}));
        for (const std::string &trap : traps)
            PrintLine(Say(Msg::Trap, {trap}));
        sound = sound && traps.empty();
    }
    return sound;
}

/*
 * Prints how the lookup of a code went in the catalogues of the languages that were read
 * (those whose folder is there): the one that gave the text, or why each did not.
 */
void ShowTranslationAttempts(const tarvik::LookupOutcome &out,
                             const tarvik::TranslationTrace &translations)
{
    const tarvik::LanguageList &languages = tarvik::ReadLanguageSettings().list;
    for (int i = 0; i < languages.count; ++i) {
        const tarvik::TranslationTrace::Attempt &a = translations.at[i];
        if (!a.tried)
            continue;
        const std::string language = Printable(languages.Name(i)), path = Printable(a.path);
        if (i == out.language) {
            PrintLine(Say(Msg::CodeTranslated, {language, path}));
            continue;
        }
        const tarvik::CatalogueTrace none;
        const std::string why = a.emptyText ? Say(Msg::CodeEmptyTranslation)
                                : a.end == tarvik::LookupEnd::NoEntry
                                    ? Say(Msg::CodeNotInTranslation)
                                    : StateText(a.end, a.sysErr, out.errClass, none);
        PrintLine(Say(Msg::CodeNotTranslated, {language, path, why}));
    }
}

/* Follows code through the steps of a report's lookup; false when it ends without text. */
bool FollowCode(const std::vector<const T_ClassInfo *> &table, const char *arg, int code)
{
    char hex[16];
    snprintf(hex, sizeof hex, "%x", unsigned(code));
    PrintLine(Say(Msg::CodeHead, {arg, hex}));
    if (table.empty()) {
        PrintLine(Say(Msg::CodeNoClassConfigured));
        return false;
    }
    if (code == TARVIK_SYSTEM_ERROR) {
        PrintLine(Say(Msg::CodeSystemError));
        return true;
    }
    char body[1024];
    tarvik::CatalogueTrace trace;
    static tarvik::TranslationTrace translations; /* 5 KiB: off the stack */
    translations = {};
    const tarvik::LookupOutcome out =
        tarvik::LookupCode(table.front(), code, tarvik::ReadLanguageSettings().list, body,
                           ReadSpace, &trace, &translations);
    PrintLine(Say(Msg::CodeClass, {std::to_string(out.errClass)}));
    if (!out.entry) {
        PrintLine(Say(Msg::CodeClassAbsent));
        return false;
    }
    if (out.end == tarvik::LookupEnd::NoClass) {
        /* Reports take an empty class name for an unconfigured class. */
        PrintLine(Say(Msg::CodeEntryWithoutName));
        return false;
    }
    PrintLine(Say(Msg::CodeEntry, {Printable(out.entry->PkgName), Printable(out.entry->FilePath)}));
    ShowTranslationAttempts(out, translations);
    if (out.language < 0 && out.end == tarvik::LookupEnd::NoEntry) {
        PrintLine(Say(code < 0 ? Msg::CodeAbsentBit31 : Msg::CodeAbsent));
        return false;
    }
    if (out.end != tarvik::LookupEnd::Found) {
        PrintLine(Say(Msg::CodeState, {StateText(out.end, out.sysErr, out.errClass, trace)}));
        return false;
    }
    if (out.language < 0)
        PrintLine(Say(Msg::CodeLine, {std::to_string(trace.entryLine), Printable(trace.entry)}));
    PrintLine(Say(Msg::TextLine, {Printable(body)}));
    return true;
}

/* Reports line when it begins with keyword in a form that the library passes over, with
   the message of that keyword. */
bool ReportMisspelt(Report &report, const Located &at, const char *line, std::string_view keyword,
                    Msg message)
{
    const std::size_t n = tarvik::check::MisspeltKeyword(line, keyword);
    if (n > 0)
        Add(report, Severity::Warning, at, Say(message, {Printable({line, n})}));
    return n > 0;
}

/*
 * Looks through the configuration file of pass, found and read as the library finds and
 * reads it, for lines that it passes over although they look meant: class and application lines in
 * another case or after blanks, application lines in the user file, and a class line whose
 * directory word begins with # (a comment taken as a directory). A file that cannot be opened, a
 * directory, a FIFO or a socket is left to the loader's own diagnostic; a read that fails
 * on the way is an error.
 */
void ScanConfig(tarvik::ConfigPass pass, Report &report)
{
    char dir[tarvik::kPathMax + 1], path[tarvik::kPathMax + 1];
    if (!tarvik::ConfigFilePath(tarvik::ReadConfigVariables(), pass, false, dir, path))
        return;
    const bool systemFile = pass == tarvik::ConfigPass::System;
    bool refused; /* a FIFO or a socket, which the loader refuses too */
    std::unique_ptr<FILE, int (*)(FILE *)> f(tarvik::OpenInputStream(path, &refused), fclose);
    struct stat st;
    if (!f || (fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)))
        return;
    tarvik::LineReader reader(f.get());
    std::string_view text;
    for (int line = 1; reader.Next(&text); ++line) {
        const char *buf = text.data(); /* terminated, as the library's helpers need */
        const Located at{path, line};
        if (strncmp(buf, tarvik::kClassKeyword, tarvik::kClassKeywordLen) == 0) {
            const std::string_view dir =
                tarvik::ReadConfigClassLine(buf + tarvik::kClassKeywordLen).directory;
            if (!dir.empty() && dir[0] == '#')
                Add(report, Severity::Warning, at, Say(Msg::CommentAsDirectory, {Printable(dir)}));
        } else if (strncmp(buf, tarvik::kApplicationKeyword,
                           sizeof tarvik::kApplicationKeyword - 1) == 0) {
            if (!systemFile)
                Add(report, Severity::Warning, at, Say(Msg::ApplicationInUserFile));
        } else if (!ReportMisspelt(report, at, buf, tarvik::kClassKeyword, Msg::NotAClassLine)) {
            ReportMisspelt(report, at, buf, tarvik::kApplicationKeyword, Msg::NotAnApplicationLine);
        }
    }
    if (reader.Failure() != 0)
        Add(report, Severity::Error, {path, 0}, Say(Msg::CannotRead, {strerror(reader.Failure())}));
}

/* The path of the file of place's pass, as the last load named it. */
std::string PathOf(const tarvik::LoadOutcome &load, tarvik::ConfigPass pass)
{
    return Printable(pass == tarvik::ConfigPass::System ? load.system.path : load.user.path);
}

/* Why a file could not be opened or read, as the tools word it. */
std::string Reason(int sysErr)
{
    return sysErr == tarvik::kRefusedErrno ? Say(Msg::FifoOrSocket) : strerror(sysErr);
}

/*
 * Explains how the load went with the file of pass, when it did not go well: which file,
 * why it could not be opened or read (a missing user directory named as such), or which
 * class line failed and, for a number taken twice, where the class that has it got it.
 */
void ExplainFile(const tarvik::LoadOutcome &load, tarvik::ConfigPass pass,
                 const tarvik::ConfigVariables &vars)
{
    using End = tarvik::ConfigFileOutcome::End;
    using Fault = tarvik::ConfigFileOutcome::LineFault;
    const bool system = pass == tarvik::ConfigPass::System;
    const tarvik::ConfigFileOutcome &file = system ? load.system : load.user;
    const std::string path = Printable(file.path);
    struct stat st;
    switch (file.end) {
    case End::NotRead:
    case End::Read:
        return;
    case End::DirTooLong:
        PrintLine(Say(system ? Msg::SystemDirTooLong : Msg::UserDirTooLong));
        return;
    case End::CannotOpen: {
        const bool absent = file.sysErr == ENOENT;
        if (!system && absent && stat(vars.userDir, &st) != 0)
            PrintLine(Say(Msg::UserDirMissing, {Printable(vars.userDir)}));
        else if (system)
            PrintLine(Say(absent ? Msg::SystemFileMissing : Msg::SystemFileCannotOpen,
                          {path, strerror(file.sysErr),
                           !vars.dir && absent ? Say(Msg::InCurrentDirectory) : ""}));
        else
            PrintLine(Say(absent ? Msg::UserFileMissing : Msg::UserFileCannotOpen,
                          {path, strerror(file.sysErr)}));
        break;
    }
    case End::Unreadable:
        PrintLine(Say(system ? Msg::SystemFileUnreadable : Msg::UserFileUnreadable,
                      {path, Reason(file.sysErr)}));
        break;
    case End::LineFailed: {
        const std::string at =
            PathOf(load, file.place.pass) + ":" + std::to_string(file.place.line);
        if (file.fault == Fault::DuplicateNumber)
            PrintLine(Say(Msg::NumberTaken,
                          {at, std::to_string(file.number), Printable(file.takenBy),
                           PathOf(load, file.taken.pass) + ":" + std::to_string(file.taken.line)}));
        else
            PrintLine(Say(file.fault == Fault::NoMemory ? Msg::LoadOutOfMemory
                                                        : Msg::CataloguePathTooLong,
                          {at}));
        break;
    }
    }
    if (!system)
        PrintLine(Say(Msg::AllDropped));
}

/* The number of single-byte edits that turn a into b. */
std::size_t EditDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

/*
 * Warns of every TARVIK_CFG_* variable of the environment that the library does not read,
 * with the name it most likely stands for; false when there is one.
 */
bool ShowUnknownVariables()
{
    constexpr std::string_view kPrefix = "TARVIK_CFG_";
    bool none = true;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        if (name.substr(0, kPrefix.size()) != kPrefix)
            continue;
        const char *closest = nullptr;
        std::size_t distance = 4; /* a likely misspelling: three edits at most */
        for (const char *known : tarvik::kVariableNames) {
            const std::size_t d = EditDistance(name, known);
            if (d < distance) {
                closest = known;
                distance = d;
            }
        }
        if (distance == 0)
            continue;
        none = false;
        PrintLine(closest ? Say(Msg::UnknownVariableMeant, {Printable(name), closest})
                          : Say(Msg::UnknownVariable, {Printable(name)}));
    }
    return none;
}

/* Says whether the system log socket that the logger would use can be reached; false when
   it cannot. */
bool ShowLogger()
{
    bool stream = false;
    const int err = tarvik::ProbeLogger(&stream);
    const std::string path = Printable(tarvik::ReadLoggerSettings().address.sun_path);
    if (err == 0)
        PrintLine(Say(stream ? Msg::LoggerReachableStream : Msg::LoggerReachable, {path}));
    else
        PrintLine(Say(Msg::LoggerUnreachable, {path, strerror(err)}));
    return err == 0;
}

/* The configuration mode: returns the exit status. */
int CheckConfiguration(int argc, char **argv)
{
    std::vector<int> codes;
    std::vector<const char *> codeArgs;
    bool logger = false;
    for (int i = 1; i < argc; ++i) {
        int code;
        if (strcmp(argv[i], "--log") == 0) {
            logger = true;
            continue;
        }
        if (!tarvik::check::ParseCode(argv[i], &code)) {
            Usage();
            return kExitUsage;
        }
        codes.push_back(code);
        codeArgs.push_back(argv[i]);
    }

    ShowVariable("TARVIK_CFG_DIR");
    ShowVariable("TARVIK_CFG_FILE");
    ShowVariable("TARVIK_CFG_DIR_USER");
    bool sound = ShowUnknownVariables();
    if (logger)
        sound = ShowLogger() && sound;
    ShowLanguages();
    fflush(stdout);
    const bool loaded = ErrCfgInit() == 0;
    PrintLine(Say(loaded ? Msg::LoadSound : Msg::LoadFailed));
    const tarvik::ConfigVariables vars = tarvik::ReadConfigVariables();
    const tarvik::LoadOutcome &load = tarvik::LastLoadOutcome();
    ExplainFile(load, tarvik::ConfigPass::System, vars);
    ExplainFile(load, tarvik::ConfigPass::User, vars);
    sound = sound && loaded;

    Report lines;
    ScanConfig(tarvik::ConfigPass::System, lines);
    ScanConfig(tarvik::ConfigPass::User, lines);
    Print(lines);
    sound = sound && lines.items.empty();

    std::vector<const T_ClassInfo *> table;
    for (const T_ClassInfo *c = ErrCfgGet(); c; c = c->Next)
        table.push_back(c);
    if (table.empty()) {
        PrintLine(Say(Msg::NoClassConfigured));
        sound = false;
    } else {
        sound = ShowTable(table) && sound;
    }

    for (std::size_t i = 0; i < codes.size(); ++i)
        sound = FollowCode(table, codeArgs[i], codes[i]) && sound;
    return sound ? kExitSound : kExitProblem;
}

/* The options of the source mode. */
struct SourceRun {
    std::vector<std::string> files;
    const char *lock = nullptr;
    const char *config = nullptr;      /* --config: compared with the sources */
    const char *writeConfig = nullptr; /* --write-config: written from them */
    tarvik::check::LockOptions options;
    tarvik::check::SourceOptions sources;
    std::vector<tarvik::check::Translation> translations; /* --translation */
    enum class Output { Check, Explain, Doc, Export, ExportPo, ImportPo } output = Output::Check;
    const char *explain = nullptr;
    tarvik::check::DocFormat doc = tarvik::check::DocFormat::Markdown;
    tarvik::check::ExportFormat exportFormat = tarvik::check::ExportFormat::Json;
    const char *language = nullptr;         /* --export-po */
    const char *po = nullptr;               /* --import-po */
    const char *writeTranslation = nullptr; /* --write-translation, with --import-po */
};

/* Reads the value of an output option into run; false when another output was chosen, or
   the value is not one that the option takes. */
bool ParseOutput(std::string_view option, const char *value, SourceRun &run)
{
    if (run.output != SourceRun::Output::Check)
        return false;
    if (option == "--explain") {
        run.output = SourceRun::Output::Explain;
        run.explain = value;
        return true;
    }
    if (option == "--doc") {
        run.output = SourceRun::Output::Doc;
        return tarvik::check::ParseDocFormat(value, &run.doc);
    }
    if (option == "--export-po") {
        run.output = SourceRun::Output::ExportPo;
        run.language = value;
        return tarvik::check::IsTranslationLanguage(value);
    }
    if (option == "--import-po") {
        run.output = SourceRun::Output::ImportPo;
        run.po = value;
        return true;
    }
    run.output = SourceRun::Output::Export;
    return tarvik::check::ParseExportFormat(value, &run.exportFormat);
}

/*
 * Reads the arguments of the source mode (argv holds --source somewhere); false on a
 * usage error. Options may come in any order; after "--" every argument is a file.
 */
bool ParseSourceRun(int argc, char **argv, SourceRun &run)
{
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options || arg.substr(0, 2) != "--")
            run.files.emplace_back(arg);
        else if (arg == "--")
            options = false;
        else if (arg == "--werror")
            run.options.werror = true;
        else if (arg == "--require-explanations")
            run.sources.requireExplanations = true;
        else if (arg == "--update-lock")
            run.options.update = true;
        else if (arg == "--accept-renumbering")
            run.options.acceptRenumbering = true;
        else if (arg == "--lock" && i + 1 < argc && !run.lock)
            run.lock = argv[++i];
        else if (arg == "--config" && i + 1 < argc && !run.config)
            run.config = argv[++i];
        else if (arg == "--write-config" && i + 1 < argc && !run.writeConfig)
            run.writeConfig = argv[++i];
        else if (arg == "--write-translation" && i + 1 < argc && !run.writeTranslation)
            run.writeTranslation = argv[++i];
        else if (arg == "--translation" && i + 1 < argc) {
            if (!tarvik::check::AddTranslationArg(argv[++i], run.translations))
                return false;
        } else if ((arg == "--explain" || arg == "--doc" || arg == "--export" ||
                    arg == "--export-po" || arg == "--import-po") &&
                   i + 1 < argc) {
            if (!ParseOutput(arg, argv[++i], run))
                return false;
        } else if (arg != "--source")
            return false;
    }
    using Output = SourceRun::Output;
    const bool check = run.output == Output::Check;
    const bool lockFits = !run.lock || check || run.output == Output::Doc;
    const bool configFits =
        (!run.config && !run.writeConfig) || (check && !(run.config && run.writeConfig));
    const bool translationsFit = run.translations.empty() || check ||
                                 (run.output == Output::ExportPo && run.translations.size() == 1 &&
                                  run.translations[0].language == run.language);
    const bool importFits = (run.output == Output::ImportPo) == (run.writeTranslation != nullptr);
    return !run.files.empty() && lockFits && configFits && translationsFit && importFits &&
           (run.lock || !run.options.update) && (check || !run.options.update) &&
           (run.options.update || !run.options.acceptRenumbering);
}

/*
 * Reads and holds to the reference sources each translation of run, adding the findings
 * to report (those of each translation's own files, then those of the comparison) and
 * the coverage of each language to its closing lines. Returns the results in the order
 * of run's translations.
 */
std::vector<tarvik::check::TranslationCheck>
CheckTranslations(const SourceRun &run, const std::vector<tarvik::check::ClassDecl> &classes,
                  Report &report)
{
    std::vector<tarvik::check::TranslationCheck> results;
    for (const tarvik::check::Translation &t : run.translations) {
        Report own;
        std::vector<tarvik::check::ClassDecl> translated =
            tarvik::check::CheckSources(t.files, own);
        for (tarvik::check::Finding &d : own.items)
            tarvik::check::Append(report, std::move(d));
        results.push_back(
            tarvik::check::CheckTranslation(classes, t, std::move(translated), report));
    }
    return results;
}

/*
 * Writes the PO file of run.language on standard output, with the translation of
 * run.translations when given (its findings, and its coverage, go to standard error).
 * Returns the exit status.
 */
int WritePoOutput(const SourceRun &run, const std::vector<tarvik::check::ClassDecl> &classes,
                  const std::string &name, Report &report)
{
    const std::vector<tarvik::check::TranslationCheck> checks =
        CheckTranslations(run, classes, report);
    const bool fails = Fails(report, run.options.werror);
    const bool written =
        !fails && tarvik::check::WritePo(stdout, name, run.language, classes,
                                         checks.empty() ? nullptr : &checks[0], report);
    Print(report, stderr);
    return written ? kExitSound : kExitProblem;
}

/*
 * The outputs of the source mode: the explanation of one error, the reference or the
 * export, the PO file or the translation read from one, from sources that pass the
 * check. When they do not, the findings are printed
 * (on standard error, so that standard output holds nothing but the document) and
 * nothing else. Returns the exit status.
 */
int WriteSourceOutput(const SourceRun &run, const std::vector<tarvik::check::ClassDecl> &classes,
                      Report &report)
{
    using tarvik::check::LockedCode;
    FILE *findings = run.output == SourceRun::Output::Explain ? stdout : stderr;
    std::vector<LockedCode> withdrawn;
    if (run.lock && !Fails(report, run.options.werror)) {
        std::vector<LockedCode> locked;
        if (tarvik::check::ReadLockedCodes(run.lock, locked, report))
            withdrawn = tarvik::check::WithdrawnCodes(locked, classes);
    }
    if (Fails(report, run.options.werror)) {
        Print(report, findings);
        return kExitProblem;
    }
    if (run.output == SourceRun::Output::Explain)
        return tarvik::check::Explain(classes, run.explain) ? kExitSound : kExitProblem;
    if (run.output == SourceRun::Output::ImportPo) {
        const bool written =
            tarvik::check::ImportPo(run.po, classes, run.files, run.writeTranslation, report);
        Print(report);
        return written && !Fails(report, run.options.werror) ? kExitSound : kExitProblem;
    }
    const tarvik::check::Reference reference =
        tarvik::check::MakeReference(run.files, classes, run.lock ? &withdrawn : nullptr);
    if (run.output == SourceRun::Output::ExportPo)
        return WritePoOutput(run, classes, reference.name, report);
    if (run.output == SourceRun::Output::Doc)
        tarvik::check::WriteDoc(stdout, run.doc, reference);
    else
        tarvik::check::WriteExport(stdout, run.exportFormat, reference);
    return kExitSound;
}

/* The source mode: returns the exit status. */
int CheckSourceFiles(const SourceRun &run)
{
    Report report;
    const std::vector<tarvik::check::ClassDecl> classes =
        tarvik::check::CheckSources(run.files, report, run.sources);
    if (run.output != SourceRun::Output::Check)
        return WriteSourceOutput(run, classes, report);
    if (run.lock && report.errors == 0)
        tarvik::check::CheckLock(classes, run.lock, run.options, report);
    if (run.config && report.errors == 0)
        tarvik::check::CompareConfig(classes, run.config, report);
    if (run.writeConfig && !Fails(report, run.options.werror))
        tarvik::check::WriteConfig(classes, run.writeConfig, report);
    if (report.errors == 0)
        CheckTranslations(run, classes, report);
    Print(report);
    return Fails(report, run.options.werror) ? kExitProblem : kExitSound;
}

/* Whether one of the arguments, before any "--", is option. */
bool HasOption(int argc, char **argv, const char *option)
{
    for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i)
        if (strcmp(argv[i], option) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    tarvik::tooltext::Spoken = tarvik::tooltext::ReadToolLanguage();
    int status;
    if (HasOption(argc, argv, "--help")) {
        Help();
        status = kExitSound;
    } else if (HasOption(argc, argv, "--version")) {
        tarvik::PrintVersion("TarvikCheck");
        status = kExitSound;
    } else if (HasOption(argc, argv, "--source")) {
        SourceRun run;
        if (ParseSourceRun(argc, argv, run)) {
            status = CheckSourceFiles(run);
        } else {
            Usage();
            status = kExitUsage;
        }
    } else {
        status = CheckConfiguration(argc, argv);
    }
    return tarvik::FinishOutput(status);
}
