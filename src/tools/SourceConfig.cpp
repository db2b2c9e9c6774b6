/*
 * SourceConfig - writing the configuration of a set of sources, and comparing a
 * configuration file with them.
 */
#include "SourceConfig.h"

#include "CatalogueFormat.h"
#include "CheckText.h"
#include "ConfigFile.h"
#include "InputFile.h"
#include "LineReader.h"
#include "ReplaceFile.h"
#include "SourceRules.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace tarvik::check
{
namespace
{

constexpr char kConfigHead[] =
    "# Configuration Tarvik ecrite depuis les sources de catalogue (TarvikCheck\n"
    "# --write-config) : une ligne de classe par classe, sans repertoire, pour les\n"
    "# catalogues compiles places a cote de ce fichier.\n";

/* A class line of a configuration file: its number and where it is. */
struct ConfiguredClass {
    int number;
    int line;
};

std::string ConfigText(const std::vector<ClassDecl> &classes)
{
    std::string text = kConfigHead;
    for (const ClassDecl &c : classes)
        text += std::string(kClassKeyword) + " " + c.name + " " + std::to_string(c.number) + "\n";
    return text;
}

/*
 * Reads the class lines of the configuration file at path, each as the library reads the
 * first 511 bytes of a line; a later line of a name replaces an earlier one. False, after
 * an error in report, when the file cannot be read to its end.
 */
bool ReadConfiguredClasses(const std::string &path, std::map<std::string, ConfiguredClass> &out,
                           Report &report)
{
    bool refused;
    const std::unique_ptr<FILE, int (*)(FILE *)> f(OpenInputStream(path.c_str(), &refused),
                                                   std::fclose);
    const int openErrno = refused ? kRefusedErrno : errno;
    if (!f) {
        Add(report, Severity::Error, {path, 0},
            Say(Msg::CannotOpenConfig, {std::strerror(openErrno)}));
        return false;
    }
    LineReader lines(f.get());
    std::string_view line;
    for (int number = 1; lines.Next(&line); ++number) {
        const std::string piece(Head(line, source::kLineMax));
        if (piece.compare(0, kClassKeywordLen, kClassKeyword) != 0)
            continue;
        const ConfigClassLine c = ReadConfigClassLine(piece.c_str() + kClassKeywordLen);
        out[c.name] = {c.number, number};
    }
    if (lines.Failure() == 0)
        return true;
    Add(report, Severity::Error, {path, 0},
        Say(Msg::CannotReadConfig, {std::strerror(lines.Failure())}));
    return false;
}

} // namespace

bool WriteConfig(const std::vector<ClassDecl> &classes, const std::string &path, Report &report)
{
    const int failure = WriteWholeFile(path.c_str(), ConfigText(classes));
    if (failure == 0)
        return true;
    Add(report, Severity::Error, {path, 0}, Say(Msg::CannotWriteConfig, {std::strerror(failure)}));
    return false;
}

void CompareConfig(const std::vector<ClassDecl> &classes, const std::string &path, Report &report)
{
    std::map<std::string, ConfiguredClass> configured;
    if (!ReadConfiguredClasses(path, configured, report))
        return;
    for (const ClassDecl &c : classes) {
        const auto found = configured.find(c.name);
        if (found != configured.end() && found->second.number == c.number)
            continue;
        const std::string name = Printable(c.name);
        Finding &d =
            found == configured.end()
                ? Add(report, Severity::Error, {path, 0}, Say(Msg::ClassNotConfigured, {name}))
                : Add(report, Severity::Error, {path, found->second.line},
                      Say(Msg::ClassNumberDiffers,
                          {name, std::to_string(found->second.number), std::to_string(c.number)}));
        d.noteAt = c.at;
        d.note = Say(Msg::ClassDeclaredWith, {name, std::to_string(c.number)});
    }
}

} // namespace tarvik::check
