/*
 * SourceCheck - checking catalogue sources by the compiler's rules, without writing.
 *
 * Each source is read by physical lines (what an editor numbers); the compiler's view of
 * a line is its first 511 bytes as a C string, and that is what is checked. A line that
 * the compiler would read in several pieces is itself an error, and only its first piece
 * is looked at. Diagnostics are printed in the order of the sources and their lines.
 */
#include "SourceCheck.h"

#include "CatalogueFormat.h"
#include "CheckText.h"
#include "LineReader.h"
#include "SourceRules.h"
#include "TextScan.h"
#include "Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

namespace tarvik::check
{
namespace
{

namespace rules = tarvik::source;

std::string Quoted(std::string_view text)
{
    return "\"" + Printable(text) + "\"";
}

/* The state of a check across all its sources. */
struct Checker {
    explicit Checker(Report &r) : report(r) {}

    Report &report;
    std::vector<ClassDecl> classes;
    std::map<std::string, std::size_t> classByName;
    std::map<int, std::size_t> classByNumber;
    struct Macro {
        Located at;        /* where it is first defined */
        std::string owner; /* its class */
        std::string error; /* and its error */
    };
    std::map<std::string, Macro> macros;

    /* The source being read. */
    std::string file;
    std::string baseName; /* its file name without the directories */
    int lineNum = 0;
    const char *line = nullptr; /* the compiler's view of the line */
    bool longLine = false;      /* the line goes on beyond that view */
    bool inClass = false;       /* a class line was met in this source */
    bool declaresClass = false; /* a line of this source begins with .CLASS */
    bool classOk = false;       /* and was one the compiler takes: errors are counted */
    bool errorOpen = false;     /* the current class's last error takes the notes */
    std::map<std::string, Located> errorNames; /* the current class's errors */

    Located Here() const { return {file, lineNum}; }
    Finding &Error(std::string message)
    {
        return Add(report, Severity::Error, Here(), std::move(message));
    }
    Finding &Warning(Located at, std::string message)
    {
        return Add(report, Severity::Warning, std::move(at), std::move(message));
    }
};

/* Ends the current class: a class that declares no error is worth a warning. */
void EndClass(Checker &c)
{
    if (c.classOk && c.classes.back().errors.empty())
        c.Warning(c.classes.back().at,
                  Say(Msg::ClassWithoutErrors, {Printable(c.classes.back().name)}));
    c.classOk = false;
    c.errorOpen = false;
    c.errorNames.clear();
}

/* The class number field: the bytes from number up to a blank or the end of the line. */
std::string_view NumberField(const char *number)
{
    std::size_t n = 0;
    while (!rules::IsLineEnd(number[n]) && !IsBlank(number[n]) && number[n] != '\r')
        ++n;
    return {number, n};
}

bool IsDecimal(std::string_view field)
{
    if (!field.empty() && field[0] == '-')
        field.remove_prefix(1);
    return !field.empty() &&
           std::all_of(field.begin(), field.end(), [](char b) { return b >= '0' && b <= '9'; });
}

/* Checks the name of a class line and registers it under the class's number. */
void CheckClassLine(Checker &c)
{
    EndClass(c);
    c.inClass = true;
    const rules::ClassLine decl = rules::ParseClassLine(c.line);
    switch (decl.fault) {
    case rules::ClassLine::MissingName:
        c.Error(Say(Msg::MissingClassName));
        return;
    case rules::ClassLine::NameTooLong:
        c.Error(Say(Msg::ClassNameTooLong));
        return;
    case rules::ClassLine::MissingNumber:
        c.Error(Say(Msg::MissingClassNumber));
        return;
    case rules::ClassLine::None:
        break;
    }
    std::string name(decl.name);
    for (char &b : name)
        b = UpperAscii(b);

    const std::string_view number = NumberField(decl.number);
    if (!IsDecimal(number))
        c.Error(Say(Msg::MalformedClassNumber, {Quoted(number), std::to_string(decl.code)}));
    else if (decl.code < kClassMin || decl.code > kClassMax)
        c.Error(Say(Msg::ClassNumberOutOfRange, {std::to_string(decl.code)}));

    if (name.find('/') != std::string::npos)
        c.Error(Say(Msg::ClassNameWithSlash, {Quoted(name)}));
    else if (!std::all_of(name.begin(), name.end(), rules::IsNameChar))
        c.Warning(c.Here(), Say(Msg::ClassNameNotIdentifier, {Quoted(name)}));
    for (const char *suffix : {kHeaderSuffix, kCatalogueSuffix})
        if (c.baseName == name + suffix)
            c.Error(Say(Msg::SourceOverwritten, {Printable(c.baseName), Printable(name)}));

    const auto sameName = c.classByName.find(name);
    const auto sameNumber = c.classByNumber.find(decl.code);
    if (sameName != c.classByName.end()) {
        Finding &d = c.Error(Say(Msg::ClassTwice, {Printable(name)}));
        d.noteAt = c.classes[sameName->second].at;
        d.note = Say(Msg::FirstClassDefinition, {Printable(name)});
    } else if (sameNumber != c.classByNumber.end()) {
        Finding &d =
            c.Error(Say(Msg::NumberAlreadyTaken, {std::to_string(decl.code),
                                                  Printable(c.classes[sameNumber->second].name)}));
        d.noteAt = c.classes[sameNumber->second].at;
        d.note = Say(Msg::FirstNumberDefinition, {std::to_string(decl.code)});
    }
    c.classByName.emplace(name, c.classes.size());
    c.classByNumber.emplace(decl.code, c.classes.size());
    c.classes.push_back({name, decl.code, c.Here(), {}, {}});
    c.classOk = true;
}

/* Whether p begins a quotation mark other than the double quote: ' ` and their UTF-8
   typographic forms; returns the mark's length, 0 when it is none. */
std::size_t OtherQuoteLength(const char *p)
{
    if (*p == '\'' || *p == '`')
        return 1;
    const auto b = [p](int i) { return static_cast<unsigned char>(p[i]); };
    if (b(0) == 0xc2 && (b(1) == 0xab || b(1) == 0xbb)) /* << >> */
        return 2;
    if (b(0) == 0xe2 && b(1) == 0x80 && b(2) >= 0x98 && b(2) <= 0x9f) /* single and double */
        return 3;
    return 0;
}

/* Whether the line ends at p: the end of the line, possibly after a carriage return. */
bool EndsAt(const char *p)
{
    return rules::IsLineEnd(*p) || (*p == '\r' && rules::IsLineEnd(p[1]));
}

/*
 * Checks what follows an error's name: nothing, a comment after blanks, or a text in
 * double quotes. Anything else gives the error an empty text although one was meant.
 */
void CheckText(Checker &c, const rules::ErrorLine &e, const std::string &macro)
{
    const char *p = e.afterName;
    const bool cut = !EndsAt(p) && !IsBlank(*p) && *p != '"';
    if (!cut)
        p = SkipBlanks(p);
    if (*p == '"') {
        if (c.longLine)
            return;
        if (e.textLength > std::size_t(kTextMax))
            c.Error(Say(Msg::TextTooLong, {std::to_string(e.textLength)}));
        if (!e.closed)
            c.Warning(c.Here(), Say(Msg::ClosingQuoteMissing));
        return;
    }
    if (EndsAt(p) || (!cut && *p == '#'))
        return;
    if (*p == ':' || *p == '=')
        c.Error(Say(Msg::SeparatorBeforeText, {Quoted({p, 1})}));
    else if (const std::size_t n = OtherQuoteLength(p))
        c.Error(Say(Msg::OtherQuotes, {Printable({p, n})}));
    else if (cut)
        c.Error(Say(Msg::NameCut, {Quoted({p, NextUtf8Step(p).length}), Printable(macro)}));
    else
        c.Error(Say(Msg::TextWithoutQuotes));
}

/* A note line: "#:" after optional blanks, then a kind and a text. */
struct NoteLine {
    std::string_view kind; /* up to the first blank */
    std::string_view text; /* without the blanks and the line end around it */
};

/* Whether line is a note line; if so, reads it into *note. */
bool ParseNoteLine(const char *line, NoteLine *note)
{
    const char *p = SkipBlanks(line);
    if (p[0] != '#' || p[1] != ':')
        return false;
    p = SkipBlanks(p + 2);
    std::size_t n = 0;
    while (!EndsAt(p + n) && !IsBlank(p[n]))
        ++n;
    note->kind = {p, n};
    std::string_view text = SkipBlanks(p + n);
    text = Head(text, text.find_first_of("\n"));
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    note->text = text;
    return true;
}

/*
 * Reads the text of a "from" note into error: the reference text that its translation was
 * made from, between double quotes (a catalogue text holds none). A note of another form
 * is worth a warning and leaves the error without one.
 */
void ReadFrom(Checker &c, std::string_view text, ErrorDecl &error)
{
    const std::string_view inner = Tail(Head(text, text.size() - 1), 1);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"' ||
        inner.find('"') != std::string_view::npos) {
        c.Warning(c.Here(), Say(Msg::MalformedFrom));
        return;
    }
    error.hasFrom = true;
    error.from = inner;
}

/* Appends text to a note, after a space when it already holds something. */
void Join(std::string &note, std::string_view text)
{
    if (!note.empty())
        note += ' ';
    note += text;
}

/*
 * Checks a note line and attaches it: cause, action and see to the error declared last
 * in the current class, about to the class. A note that explains nothing (before any
 * error or class, of an unknown kind, or empty) is worth a warning; the notes of a class
 * that the compiler refuses go with it, silently.
 */
void CheckNote(Checker &c, const NoteLine &note)
{
    constexpr std::string_view kKinds[] = {"cause", "action", "see", "about", "from"};
    const std::string kind = Quoted(note.kind);
    if (note.kind.empty())
        return void(c.Warning(c.Here(), Say(Msg::EmptyNote)));
    if (std::find(std::begin(kKinds), std::end(kKinds), note.kind) == std::end(kKinds))
        return void(c.Warning(c.Here(), Say(Msg::UnknownNoteKind, {kind})));
    if (note.text.empty())
        return void(c.Warning(c.Here(), Say(Msg::EmptyKindNote, {kind})));
    if (c.inClass && !c.classOk)
        return;
    if (note.kind == "about") {
        if (!c.classOk)
            return void(c.Warning(c.Here(), Say(Msg::NoteBeforeClass, {kind})));
        return Join(c.classes.back().about, note.text);
    }
    if (!c.errorOpen)
        return void(c.Warning(c.Here(), Say(Msg::NoteBeforeError, {kind})));
    ErrorDecl &error = c.classes.back().errors.back();
    if (note.kind == "from")
        return ReadFrom(c, note.text, error);
    if (note.kind == "see")
        error.see.emplace_back(note.text);
    else
        Join(note.kind == "cause" ? error.cause : error.action, note.text);
}

/* With --require-explanations: a warning for every error without a cause or an action. */
void RequireExplanations(Checker &c)
{
    for (const ClassDecl &cls : c.classes)
        for (const ErrorDecl &e : cls.errors) {
            if (!e.cause.empty() && !e.action.empty())
                continue;
            const Msg missing = e.cause.empty() && e.action.empty() ? Msg::WithoutCauseOrAction
                                : e.cause.empty()                   ? Msg::WithoutCause
                                                                    : Msg::WithoutAction;
            c.Warning(e.at, Say(missing, {Printable(cls.name), e.name}));
        }
}

/* Checks a line that is not a class line: an error of the current class, or nothing. */
void CheckErrorLine(Checker &c)
{
    const rules::ErrorLine e = rules::ParseErrorLine(c.line);
    if (e.name.empty()) {
        if (NoteLine note; ParseNoteLine(c.line, &note))
            CheckNote(c, note);
        else if (const std::size_t n = MisspeltKeyword(c.line, kClassKeyword))
            c.Error(Say(Msg::MisspeltClassLine, {Quoted({c.line, n})}));
        return;
    }
    if (!c.inClass) {
        c.Error(Say(Msg::ErrorBeforeClass));
        c.inClass = true; /* said once; what follows goes nowhere */
        return;
    }
    if (!c.classOk)
        return;
    ClassDecl &cls = c.classes.back();
    if (e.nameTooLong) {
        c.Error(Say(Msg::ErrorNameTooLong));
        return;
    }
    if (cls.errors.size() == std::size_t(kMaxErrors)) {
        c.Error(Say(Msg::TooManyErrors, {Printable(cls.name)}));
        c.classOk = false;
        return;
    }
    const std::string name(e.name);
    const std::string macro = "R_" + cls.name + "_" + name;
    CheckText(c, e, macro);

    const auto index = std::uint32_t(cls.errors.size() + 1);
    cls.errors.push_back(
        {name, ErrorCode(cls.number, index), c.Here(), std::string(e.text), {}, {}, {}, false, {}});
    c.errorOpen = true;
    if (const auto first = c.errorNames.find(name); first != c.errorNames.end()) {
        Finding &d = c.Error(Say(Msg::ErrorTwice, {name, Printable(cls.name)}));
        d.noteAt = first->second;
        d.note = Say(Msg::FirstErrorDefinition, {name});
        return;
    }
    c.errorNames.emplace(name, c.Here());
    const auto [first, added] = c.macros.emplace(macro, Checker::Macro{c.Here(), cls.name, name});
    if (!added && first->second.owner != cls.name) {
        Finding &d = c.Error(Say(Msg::MacroTwice, {Printable(macro), first->second.error,
                                                   Printable(first->second.owner)}));
        d.noteAt = first->second.at;
        d.note = Say(Msg::FirstMacroDefinition, {Printable(macro)});
    }
}

/* Checks one source file. */
void CheckFile(Checker &c, const std::string &path)
{
    c.file = path;
    const std::size_t slash = path.rfind('/');
    c.baseName = slash == std::string::npos ? path : path.substr(slash + 1);
    c.lineNum = 0;
    c.inClass = false;
    c.declaresClass = false;
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "r"), std::fclose);
    if (!f) {
        Add(c.report, Severity::Error, {path, 0},
            Say(Msg::CannotOpenSource, {std::strerror(errno)}));
        return;
    }
    LineReader reader(f.get());
    std::string_view text;
    char line[rules::kLineMax + 1];
    while (reader.Next(&text)) {
        ++c.lineNum;
        const std::size_t piece = std::min(text.size(), rules::kLineMax);
        std::memcpy(line, text.data(), piece);
        line[piece] = '\0';
        c.line = line;
        c.longLine = text.size() > rules::kLineMax;
        if (c.longLine)
            c.Error(Say(Msg::LineTooLong, {std::to_string(text.size())}));
        if (std::memchr(text.data(), '\0', text.size()))
            c.Warning(c.Here(), Say(Msg::NulByte));
        if (rules::IsClassLine(line)) {
            c.declaresClass = true;
            CheckClassLine(c);
        } else {
            CheckErrorLine(c);
        }
    }
    if (reader.Failure() != 0)
        Add(c.report, Severity::Error, {path, 0},
            Say(Msg::CannotRead, {std::strerror(reader.Failure())}));
    else if (!c.declaresClass)
        c.Warning({path, 0}, Say(Msg::NoClassDeclared));
    EndClass(c);
}

} // namespace

std::vector<ClassDecl> CheckSources(const std::vector<std::string> &paths, Report &report,
                                    const SourceOptions &options)
{
    Checker c{report};
    for (const std::string &path : paths)
        CheckFile(c, path);
    if (options.requireExplanations)
        RequireExplanations(c);
    /* The diagnostics that come late (a class without errors, an error without its
       explanation) take their places. */
    std::stable_sort(
        report.items.begin(), report.items.end(), [&](const Finding &a, const Finding &b) {
            const auto order = [&](const Finding &d) {
                return std::find(paths.begin(), paths.end(), d.at.file) - paths.begin();
            };
            return order(a) != order(b) ? order(a) < order(b) : a.at.line < b.at.line;
        });
    return std::move(c.classes);
}

} // namespace tarvik::check
