/*
 * Reference - what the sources say of one error (--explain), the exports for other
 * languages (--export), and the pieces that every document shares.
 */
#include "Reference.h"

#include "CatalogueFormat.h"
#include "CheckReport.h"
#include "CheckText.h"
#include "MessageId.h"
#include "TextBuffer.h"
#include "Utf8.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>

namespace tarvik::check
{
namespace
{

/* text as a JSON string, quotes included, escaped exactly as the library's JSON reports
   escape their texts. */
std::string JsonString(std::string_view text)
{
    TextBuffer out(kMaxEscapeGrowth * text.size() + 3);
    AppendJsonString(out, text);
    return std::string(out.view());
}

/* The error that what names, or {NULL, NULL}. */
struct Named {
    const ClassDecl *cls = nullptr;
    const ErrorDecl *error = nullptr;
};

// Searches the classes in order and returns the first error that matches, so with duplicates the
// earlier one wins. Text that ParseCode accepts is matched by code alone, never as a name.
// Otherwise a dot splits a class name, compared without regard to case, from an error name,
// compared exactly. With no dot, what must equal the macro exactly.
Named FindError(const std::vector<ClassDecl> &classes, const char *what)
{
    int code;
    const bool byCode = ParseCode(what, &code);
    const char *dot = std::strchr(what, '.');
    for (const ClassDecl &c : classes)
        for (const ErrorDecl &e : c.errors) {
            // For "net.Timeout", dot - what is 3, so class NET matches by length and strncasecmp.
            // For "-1", code is -1, and its uint32_t cast 0xffffffff is compared with e.code.
            const bool named = byCode ? e.code == std::uint32_t(code)
                               : dot  ? std::string_view(dot + 1) == e.name &&
                                           std::size_t(dot - what) == c.name.size() &&
                                           strncasecmp(what, c.name.c_str(), c.name.size()) == 0
                                     : MacroName(c, e) == what;
            if (named)
                return {&c, &e};
        }
    return {};
}

/* Prints the line of an explanation, with text escaped for the terminal, or "(none)". */
void ExplainLine(Msg line, std::string_view text)
{
    // An empty text prints the ExplainNone message in its place, so the line is never left out.
    std::printf("%s\n",
                Say(line, {text.empty() ? Say(Msg::ExplainNone) : Printable(text)}).c_str());
}

/* A JSON array of JSON strings. */
std::string JsonStrings(const std::vector<std::string> &texts)
{
    std::string array = "[";
    for (const std::string &text : texts)
        array += (array.size() > 1 ? "," : "") + JsonString(text);
    return array + "]";
}

/* One error of the JSON export, on one line. */
std::string JsonError(const ClassDecl &c, const ErrorDecl &e, std::size_t index)
{
    char id[kMessageIdSize];
    FormatMessageId(c.name, e.code, id);
    // index is the error's 1-based position within its class, since WriteJson passes j + 1. The
    // code appears both as a decimal number and as a hexadecimal string.
    return "{\"name\":" + JsonString(e.name) + ",\"macro\":" + JsonString(MacroName(c, e)) +
           ",\"index\":" + std::to_string(index) + ",\"code\":" + std::to_string(e.code) +
           ",\"code_hex\":\"" + HexCode(e.code) + "\",\"message_id\":\"" + id +
           "\",\"text\":" + JsonString(e.text) + ",\"cause\":" + JsonString(e.cause) +
           ",\"action\":" + JsonString(e.action) + ",\"see\":" + JsonStrings(e.see) + "}";
}

void WriteJson(std::string &out, const Reference &r)
{
    out += "{\n  \"format\": \"tarvik-catalogue\",\n  \"version\": 1,\n  \"name\": " +
           JsonString(r.name) + ",\n  \"sources\": " + JsonStrings(r.sources) +
           ",\n  \"classes\": [";
    for (std::size_t i = 0; i < r.classes.size(); ++i) {
        const ClassDecl &c = r.classes[i];
        out += std::string(i ? "," : "") + "\n    {\n      \"name\": " + JsonString(c.name) +
               ",\n      \"number\": " + std::to_string(c.number) +
               ",\n      \"about\": " + JsonString(c.about) + ",\n      \"errors\": [";
        for (std::size_t j = 0; j < c.errors.size(); ++j)
            out += std::string(j ? "," : "") + "\n        " + JsonError(c, c.errors[j], j + 1);
        // The newline and indent before the closing bracket are added only when there are
        // elements, so a class without errors gives "errors": [] on one line. The classes array
        // closes the same way.
        out += std::string(c.errors.empty() ? "" : "\n      ") + "]\n    }";
    }
    out += std::string(r.classes.empty() ? "" : "\n  ") + "]\n}\n";
}

/* text as a Python string literal: valid UTF-8 without control characters, with its
   quotes and backslashes escaped. */
std::string PythonString(std::string_view text)
{
    std::string literal = "\"";
    // CleanText runs first, so no control character or invalid byte reaches the literal, and only
    // quote and backslash need escaping. Other UTF-8 passes through unchanged.
    for (const char c : CleanText(text)) {
        if (c == '"' || c == '\\')
            literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

/* Whether name is an identifier in C and in Python: ASCII letters, digits and _. */
bool IsIdentifier(std::string_view name)
{
    // MacroName's results all begin with R_, so the first character is never a digit there. Only
    // the set of characters is tested.
    return std::all_of(name.begin(), name.end(), [](char b) {
        return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
               b == '_';
    });
}

// Writes a constant only for each error whose macro is an identifier. NAMES gets an entry for
// every error, keyed by hexadecimal code, so it may hold macros that have no constant.
void WritePython(std::string &out, const Reference &r)
{
    out += "# Codes d'erreur de " + CleanText(r.name) +
           " : une constante par erreur, nommee comme dans les en-tetes C,\n"
           "# et NAMES, du code au nom. Ecrit par TarvikCheck --export python depuis les "
           "sources de\n# catalogue : ne pas modifier.\n";
    for (const ClassDecl &c : r.classes) {
        out += "\n# Classe " + CleanText(c.name) + " (" + std::to_string(c.number) + ")" +
               (c.about.empty() ? "" : " : " + CleanText(c.about)) + "\n";
        for (const ErrorDecl &e : c.errors)
            if (IsIdentifier(MacroName(c, e)))
                out += MacroName(c, e) + " = " + HexCode(e.code) +
                       (e.text.empty() ? "" : "  # " + CleanText(e.text)) + "\n";
    }
    out += "\nNAMES = {\n";
    for (const ClassDecl &c : r.classes)
        for (const ErrorDecl &e : c.errors)
            out += "    " + HexCode(e.code) + ": " + PythonString(MacroName(c, e)) + ",\n";
    out += "}\n";
}

} // namespace

std::string MacroName(const ClassDecl &c, const ErrorDecl &e)
{
    // Names are joined as they stand, without any change of case: class NET and error Timeout give
    // R_NET_Timeout.
    return "R_" + c.name + "_" + e.name;
}

std::string HexCode(std::uint32_t code)
{
    // "0x", at most eight hex digits of a 32-bit code, and the terminator fit in 16 bytes.
    // AppendHex returns the end of its digits, which is where the terminator goes.
    char hex[16] = "0x";
    *AppendHex(hex + 2, code) = '\0';
    return hex;
}

std::string CleanText(std::string_view text)
{
    std::string clean;
    while (!text.empty()) {
        const Utf8Step step = NextUtf8Step(text);
        const std::string_view c = Head(text, step.length);
        // The tab is tested before the control test, since a tab is itself a control character and
        // would otherwise become U+FFFD. Each invalid sequence gives one U+FFFD for its whole
        // step.
        if (step.valid && c == "\t")
            clean += ' ';
        else if (step.valid && !IsControlCodePoint(Utf8CodePoint(c)))
            clean += c;
        else
            clean += "\xEF\xBF\xBD"; /* U+FFFD */
        text.remove_prefix(step.length);
    }
    return clean;
}

bool ParseCode(const char *arg, int *code)
{
    // A minus sign is skipped for the digit check only in decimal. So "-0x5" fails on its x and
    // "0x-1" fails on its minus, and "-" or "0x" alone leaves no digits.
    const bool hex = arg[0] == '0' && (arg[1] == 'x' || arg[1] == 'X');
    const char *digits = hex ? arg + 2 : arg + (arg[0] == '-');
    const std::size_t n = std::strlen(digits);
    if (n == 0 || std::strspn(digits, hex ? "0123456789abcdefABCDEF" : "0123456789") != n)
        return false;
    // errno is cleared so that only this strtoll can report ERANGE. Decimal is parsed from arg to
    // keep the sign; hex is parsed from the digits after 0x.
    errno = 0;
    const long long v = std::strtoll(hex ? digits : arg, nullptr, hex ? 16 : 10);
    // Accepts INT_MIN to UINT_MAX and stores the value through unsigned. So "-1" and "4294967295"
    // both yield the bits 0xffffffff.
    if (errno == ERANGE || v < INT_MIN || v > static_cast<long long>(UINT_MAX))
        return false;
    *code = int(static_cast<unsigned>(v));
    return true;
}

Reference MakeReference(const std::vector<std::string> &paths,
                        const std::vector<ClassDecl> &classes,
                        const std::vector<LockedCode> *withdrawn)
{
    // r keeps a reference to classes, which must therefore outlive it.
    Reference r{"", {}, classes, withdrawn};
    // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is kept.
    for (const std::string &path : paths)
        r.sources.push_back(path.substr(path.rfind('/') + 1));
    // front() needs at least one path. "src/net.errors" gives net, while ".errors" leaves nothing
    // and falls back to .errors.
    r.name = r.sources.front().substr(0, r.sources.front().rfind('.'));
    if (r.name.empty())
        r.name = r.sources.front();
    return r;
}

// Compares by code alone: a locked code that any error still uses, under any name, is not
// withdrawn. Absent entries keep the lock's order, duplicates included.
std::vector<LockedCode> WithdrawnCodes(const std::vector<LockedCode> &locked,
                                       const std::vector<ClassDecl> &classes)
{
    std::set<std::uint32_t> codes;
    for (const ClassDecl &c : classes)
        for (const ErrorDecl &e : c.errors)
            codes.insert(e.code);
    std::vector<LockedCode> gone;
    for (const LockedCode &l : locked)
        if (codes.count(l.code) == 0)
            gone.push_back(l);
    return gone;
}

bool ParseDocFormat(std::string_view name, DocFormat *format)
{
    const struct {
        std::string_view name;
        DocFormat format;
    } formats[] = {{"md", DocFormat::Markdown},
                   {"html", DocFormat::Html},
                   {"man", DocFormat::Man},
                   {"journal", DocFormat::Journal}};
    for (const auto &f : formats)
        if (f.name == name)
            return *format = f.format, true;
    return false;
}

bool ParseExportFormat(std::string_view name, ExportFormat *format)
{
    if (name != "json" && name != "python")
        return false;
    *format = name == "json" ? ExportFormat::Json : ExportFormat::Python;
    return true;
}

void WriteExport(FILE *out, ExportFormat format, const Reference &reference)
{
    std::string text;
    if (format == ExportFormat::Json)
        WriteJson(text, reference);
    else
        WritePython(text, reference);
    std::fwrite(text.data(), 1, text.size(), out);
}

bool Explain(const std::vector<ClassDecl> &classes, const char *what)
{
    const Named found = FindError(classes, what);
    if (!found.error) {
        std::printf("%s\n", Say(Msg::ExplainUnknown, {Printable(what)}).c_str());
        return false;
    }
    const ClassDecl &c = *found.cls;
    const ErrorDecl &e = *found.error;
    const std::string name = Printable(c.name);
    // Cause and action are always printed, as "(none)" when empty, while the class's about line
    // appears only when present. Each see link gets a line of its own.
    std::printf("%s\n", Printable(MacroName(c, e)).c_str());
    std::printf("%s\n", Say(Msg::ExplainClass, {name, std::to_string(c.number)}).c_str());
    if (!c.about.empty())
        ExplainLine(Msg::ExplainAbout, c.about);
    std::printf("%s\n", Say(Msg::ExplainCode, {HexCode(e.code), std::to_string(e.code)}).c_str());
    std::printf("%s\n", Say(Msg::ExplainName, {name, e.name}).c_str());
    std::printf("%s\n", Say(Msg::TextLine, {Printable(e.text)}).c_str());
    ExplainLine(Msg::ExplainCause, e.cause);
    ExplainLine(Msg::ExplainAction, e.action);
    for (const std::string &link : e.see)
        ExplainLine(Msg::ExplainSee, link);
    std::printf("%s\n",
                Say(Msg::ExplainSource, {Printable(e.at.file), std::to_string(e.at.line)}).c_str());
    return true;
}

} // namespace tarvik::check
