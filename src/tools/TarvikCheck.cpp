/*
 * TarvikCheck - the checks of the project's files, in three modes:
 *
 *   TarvikCheck [CODE...]       the configuration as the library sees it
 *   TarvikCheck --source FILE... [--werror] [--require-explanations] [--lock LOCK
 *               [--update-lock [--accept-renumbering]]] [--config CFG | --write-config
 *               CFG]   catalogue sources, the code lock, the configuration that serves them
 *   TarvikCheck --source FILE... [--lock LOCK] --explain CODE | --doc FORMAT |
 *               --export FORMAT   what the sources say of an error, a reference, an export
 *   TarvikCheck --help | --version
 *
 * The configuration mode shows the configuration, the class table in the order reports
 * walk it, the state of every catalogue, the lines of the configuration files that the
 * library passes over although they look meant, and, for each code given (decimal, or
 * hexadecimal after 0x), where its lookup ends. It is the answer to "why is my report's
 * body empty?". The configuration is loaded by the library's own ErrCfgInit, from the
 * same environment variables; its diagnostics appear as they would in a program.
 *
 * The source mode is SourceCheck.cpp, CodeLock.cpp and SourceConfig.cpp, and Reference.cpp
 * and ReferenceDoc.cpp for its outputs; it writes no file but the lock and the
 * configuration asked for.
 *
 * Bytes from files and the environment are printed with their control bytes escaped.
 * Exit status: 0 when everything checked is sound, 1 when a problem was found (or
 * standard output could not be written), 2 on a usage error.
 */
#include "tarvik.h"

#include "Catalogue.h"
#include "CatalogueFormat.h"
#include "CheckReport.h"
#include "CodeLock.h"
#include "ConfigFile.h"
#include "InputFile.h"
#include "LineReader.h"
#include "Lookup.h"
#include "Reference.h"
#include "Settings.h"
#include "SourceCheck.h"
#include "SourceConfig.h"
#include "TextScan.h"
#include "ToolVersion.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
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

void Usage()
{
    printf("\nUsage : TarvikCheck [code...]\n");
    printf("        TarvikCheck --source fichier... [--werror] [--require-explanations]\n"
           "                    [--lock verrou [--update-lock [--accept-renumbering]]]\n"
           "                    [--config config | --write-config config]\n"
           "                    [--explain code | --doc md|html|man|journal | --export "
           "json|python]\n");
    printf("        TarvikCheck --help | --version\n");
    printf("\n        avec code = code d'erreur en decimal, ou en hexadecimal precede de 0x\n");
}

void Help()
{
    Usage();
    printf("\n"
           "Sans --source : la configuration telle que la bibliotheque la lit, l'etat de\n"
           "chaque catalogue et, pour chaque code, l'endroit ou sa recherche s'arrete.\n"
           "\n"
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
           "  --explain code          explique une erreur (code, R_CLASSE_NOM ou CLASSE.NOM)\n"
           "  --doc format            ecrit la reference des erreurs : md, html, man, journal\n"
           "                          (avec --lock : et les codes retires depuis le verrou)\n"
           "  --export format         ecrit les codes pour un autre langage : json, python\n"
           "  --help                  affiche ce texte\n"
           "  --version               affiche la version\n"
           "\n"
           "Etat de sortie : 0 si tout est correct, 1 si un probleme est trouve, 2 si les\n"
           "arguments sont incorrects.\n");
}

void ShowVariable(const char *name)
{
    const char *value = getenv(name);
    if (value)
        printf("%s = \"%s\"\n", name, Printable(value).c_str());
    else
        printf("%s non defini\n", name);
}

/* The state of a catalogue as a tool shows it: "3 erreurs", or what went wrong. */
std::string StateText(tarvik::LookupEnd end, int sysErr, int classCode,
                      const tarvik::CatalogueTrace &trace)
{
    using tarvik::LookupEnd;
    switch (end) {
    case LookupEnd::CannotOpen:
        return std::string("Impossible d'ouvrir le fichier (") + strerror(sysErr) + ")";
    case LookupEnd::Unreadable:
        return std::string("lecture impossible (") + strerror(sysErr) + ")";
    case LookupEnd::Empty:
        return "fichier vide";
    case LookupEnd::BadHeader: {
        char ident[20];
        std::string text = "format incorrect : la premiere ligne doit commencer par " +
                           std::string(tarvik::CatalogueHeader(classCode, ident));
        const std::string_view header = trace.header;
        std::size_t end;
        const int number = tarvik::ScanHex(tarvik::Tail(header, 2), &end);
        if (header.substr(0, 2) == "!$" && end > 0)
            text += " ; elle est " + Printable(header) + " : le catalogue de la classe numero " +
                    std::to_string(number) + ", pas " + std::to_string(classCode) +
                    " comme dans la configuration";
        return text;
    }
    case LookupEnd::ReadError:
        return "erreur de lecture";
    default:
        if (trace.failed)
            return "erreur de lecture";
        return std::to_string(trace.entries) + (trace.entries > 1 ? " erreurs" : " erreur");
    }
}

/* Whether a catalogue that ended its scan so is sound. */
bool Sound(tarvik::LookupEnd end, const tarvik::CatalogueTrace &trace)
{
    return (end == tarvik::LookupEnd::NoEntry || end == tarvik::LookupEnd::Found) && !trace.failed;
}

/* Prints the class table in walk order with each catalogue's state and the traps. */
bool ShowTable(const std::vector<const T_ClassInfo *> &table)
{
    bool sound = true;
    printf("Classes, dans l'ordre de parcours :\n");
    for (std::size_t i = 0; i < table.size(); ++i) {
        const T_ClassInfo &c = *table[i];
        char body[1024];
        tarvik::CatalogueTrace trace;
        const tarvik::CatalogueOutcome out =
            tarvik::ScanCatalogue({c.FilePath, c.ClassCode, nullptr, &trace}, body, ReadSpace);
        printf("  classe %d %s : %s : %s\n", c.ClassCode, Printable(c.PkgName).c_str(),
               Printable(c.FilePath).c_str(),
               StateText(out.end, out.sysErr, c.ClassCode, trace).c_str());
        sound = sound && Sound(out.end, trace);

        std::vector<std::string> traps;
        if (c.PkgName[0] == '\0')
            traps.push_back("nom de classe vide : aucun code de cette classe n'a de texte");
        if (strpbrk(c.PkgName, "\r\n"))
            traps.push_back("le nom de classe contient une fin de ligne (ligne de classe sans "
                            "numero ?)");
        if (c.ClassCode < tarvik::kClassMin || c.ClassCode > tarvik::kClassMax)
            traps.push_back("numero de classe hors de 0 a 32767 : ses codes ne peuvent pas "
                            "etre trouves");
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[j]->ClassCode == c.ClassCode)
                traps.push_back("masquee par la classe " + Printable(table[j]->PkgName) +
                                " de meme numero, rencontree plus loin");
        for (const std::string &trap : traps)
            printf("    Attention : %s\n", trap.c_str());
        sound = sound && traps.empty();
    }
    return sound;
}

/* Follows code through the steps of a report's lookup; false when it ends without text. */
bool FollowCode(const std::vector<const T_ClassInfo *> &table, const char *arg, int code)
{
    printf("Code %s ($%x) :\n", arg, unsigned(code));
    if (table.empty()) {
        printf("  aucune classe configuree : aucun message ne sera envoye\n");
        return false;
    }
    if (code == TARVIK_SYSTEM_ERROR) {
        printf("  erreur systeme : le texte est celui de errno\n");
        return true;
    }
    char body[1024];
    tarvik::CatalogueTrace trace;
    const tarvik::LookupOutcome out =
        tarvik::LookupCode(table.front(), code, tarvik::ReadLanguageSettings().list, body, ReadSpace, &trace);
    printf("  classe %d\n", out.errClass);
    if (!out.entry) {
        printf("  classe absente de la configuration : le corps du message sera vide\n");
        return false;
    }
    if (out.end == tarvik::LookupEnd::NoClass) {
        /* Reports take an empty class name for an unconfigured class. */
        printf("  entree de classe sans nom : le corps du message sera vide\n");
        return false;
    }
    printf("  entree %s : %s\n", Printable(out.entry->PkgName).c_str(),
           Printable(out.entry->FilePath).c_str());
    if (out.end == tarvik::LookupEnd::NoEntry) {
        printf("  code absent du catalogue%s : le corps du message sera vide\n",
               code < 0 ? " (un code dont le bit 31 est mis n'est jamais trouve)" : "");
        return false;
    }
    if (out.end != tarvik::LookupEnd::Found) {
        printf("  %s\n", StateText(out.end, out.sysErr, out.errClass, trace).c_str());
        return false;
    }
    printf("  ligne %d : %s\n", trace.entryLine, Printable(trace.entry).c_str());
    printf("  texte : %s\n", Printable(body).c_str());
    return true;
}

/* Reports line when it begins with keyword in a form that the library passes over. */
bool ReportMisspelt(Report &report, const Located &at, const char *line, std::string_view keyword,
                    const char *kind)
{
    const std::size_t n = tarvik::check::MisspeltKeyword(line, keyword);
    if (n > 0)
        Add(report, Severity::Warning, at,
            "\"" + Printable({line, n}) + "\" n'est pas une ligne " + kind +
                " : le mot-cle s'ecrit " + std::string(keyword) +
                ", en majuscules, au debut de la ligne (la ligne est ignoree)");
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
                Add(report, Severity::Warning, at,
                    "repertoire \"" + Printable(dir) +
                        "\" : un commentaire pris pour le repertoire des catalogues de la classe");
        } else if (strncmp(buf, tarvik::kApplicationKeyword,
                           sizeof tarvik::kApplicationKeyword - 1) == 0) {
            if (!systemFile)
                Add(report, Severity::Warning, at,
                    "ligne d'application dans le fichier utilisateur : la bibliotheque ne les "
                    "lit que dans le fichier systeme");
        } else if (!ReportMisspelt(report, at, buf, tarvik::kClassKeyword, "de classe")) {
            ReportMisspelt(report, at, buf, tarvik::kApplicationKeyword, "d'application");
        }
    }
    if (reader.Failure() != 0)
        Add(report, Severity::Error, {path, 0},
            std::string("lecture impossible (") + strerror(reader.Failure()) + ")");
}

/* The path of the file of place's pass, as the last load named it. */
std::string PathOf(const tarvik::LoadOutcome &load, tarvik::ConfigPass pass)
{
    return Printable(pass == tarvik::ConfigPass::System ? load.system.path : load.user.path);
}

/* Why a file could not be opened or read, as the tools word it. */
std::string Reason(int sysErr)
{
    return sysErr == tarvik::kRefusedErrno ? "une FIFO ou une socket, que la bibliotheque ne lit pas"
                                           : strerror(sysErr);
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
    const char *which = system ? "systeme" : "utilisateur";
    const std::string path = Printable(file.path);
    struct stat st;
    switch (file.end) {
    case End::NotRead:
    case End::Read:
        return;
    case End::DirTooLong:
        printf("  repertoire du fichier %s (%s) trop long : 254 caracteres au plus, ou 255 "
               "avec le \"/\" final\n",
               which, system ? "TARVIK_CFG_DIR" : "TARVIK_CFG_DIR_USER");
        return;
    case End::CannotOpen:
        if (!system && file.sysErr == ENOENT && stat(vars.userDir, &st) != 0)
            printf("  repertoire utilisateur \"%s\" (TARVIK_CFG_DIR_USER) absent : le fichier "
                   "utilisateur ne peut pas y etre\n",
                   Printable(vars.userDir).c_str());
        else
            printf("  fichier %s \"%s\" %s (%s)%s\n", which, path.c_str(),
                   file.sysErr == ENOENT ? "absent" : "impossible a ouvrir", strerror(file.sysErr),
                   system && !vars.dir && file.sysErr == ENOENT
                       ? " : TARVIK_CFG_DIR n'est pas defini, il est cherche dans le "
                         "repertoire courant"
                       : "");
        break;
    case End::Unreadable:
        printf("  fichier %s \"%s\" illisible (%s)\n", which, path.c_str(),
               Reason(file.sysErr).c_str());
        break;
    case End::LineFailed: {
        const std::string at = PathOf(load, file.place.pass) + ":" + std::to_string(file.place.line);
        if (file.fault == Fault::DuplicateNumber)
            printf("  %s : numero de classe %d deja pris par la classe %s\n"
                   "  %s:%d : la ligne qui le lui donne\n",
                   at.c_str(), file.number, Printable(file.takenBy).c_str(),
                   PathOf(load, file.taken.pass).c_str(), file.taken.line);
        else
            printf("  %s : %s\n", at.c_str(),
                   file.fault == Fault::NoMemory
                       ? "memoire insuffisante"
                       : "chemin du catalogue de plus de 255 caracteres");
        break;
    }
    }
    if (!system)
        printf("  toute la configuration est abandonnee, classes du fichier systeme comprises\n");
}

/* The configuration mode: returns the exit status. */
int CheckConfiguration(int argc, char **argv)
{
    std::vector<int> codes;
    for (int i = 1; i < argc; ++i) {
        int code;
        if (!tarvik::check::ParseCode(argv[i], &code)) {
            Usage();
            return kExitUsage;
        }
        codes.push_back(code);
    }

    ShowVariable("TARVIK_CFG_DIR");
    ShowVariable("TARVIK_CFG_FILE");
    ShowVariable("TARVIK_CFG_DIR_USER");
    fflush(stdout);
    const bool loaded = ErrCfgInit() == 0;
    printf("Chargement de la configuration : %s\n", loaded ? "correct" : "en echec");
    const tarvik::ConfigVariables vars = tarvik::ReadConfigVariables();
    const tarvik::LoadOutcome &load = tarvik::LastLoadOutcome();
    ExplainFile(load, tarvik::ConfigPass::System, vars);
    ExplainFile(load, tarvik::ConfigPass::User, vars);
    bool sound = loaded;

    Report lines;
    ScanConfig(tarvik::ConfigPass::System, lines);
    ScanConfig(tarvik::ConfigPass::User, lines);
    Print(lines);
    sound = sound && lines.items.empty();

    std::vector<const T_ClassInfo *> table;
    for (const T_ClassInfo *c = ErrCfgGet(); c; c = c->Next)
        table.push_back(c);
    if (table.empty()) {
        printf("Aucune classe configuree : aucun message ne sera envoye\n");
        sound = false;
    } else {
        sound = ShowTable(table) && sound;
    }

    for (std::size_t i = 0; i < codes.size(); ++i)
        sound = FollowCode(table, argv[i + 1], codes[i]) && sound;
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
    enum class Output { Check, Explain, Doc, Export } output = Output::Check;
    const char *explain = nullptr;
    tarvik::check::DocFormat doc = tarvik::check::DocFormat::Markdown;
    tarvik::check::ExportFormat exportFormat = tarvik::check::ExportFormat::Json;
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
        else if ((arg == "--explain" || arg == "--doc" || arg == "--export") && i + 1 < argc) {
            if (!ParseOutput(arg, argv[++i], run))
                return false;
        } else if (arg != "--source")
            return false;
    }
    const bool check = run.output == SourceRun::Output::Check;
    const bool lockFits = !run.lock || check || run.output == SourceRun::Output::Doc;
    const bool configFits =
        (!run.config && !run.writeConfig) || (check && !(run.config && run.writeConfig));
    return !run.files.empty() && lockFits && configFits && (run.lock || !run.options.update) &&
           (check || !run.options.update) && (run.options.update || !run.options.acceptRenumbering);
}

/*
 * The outputs of the source mode: the explanation of one error, the reference or the
 * export, from sources that pass the check. When they do not, the findings are printed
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
    const tarvik::check::Reference reference =
        tarvik::check::MakeReference(run.files, classes, run.lock ? &withdrawn : nullptr);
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
