/*
 * PoFile - writing the PO file of a translation, and reading one back into a translation
 * source.
 */
#include "PoFile.h"

#include "CatalogueFormat.h"
#include "CheckText.h"
#include "LineReader.h"
#include "Reference.h"
#include "ReplaceFile.h"
#include "SourceRules.h"
#include "Utf8.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace tarvik::check
{
namespace
{

/* text as a PO string, quotes included: the C escapes of gettext for the quote, the
   backslash and the control characters. */
std::string PoString(std::string_view text)
{
    std::string s = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            (s += '\\') += c;
        else if (c == '\t')
            s += "\\t";
        else if (c == '\r')
            s += "\\r";
        else if (c == '\n')
            s += "\\n";
        else if (b < 0x20 || b == 0x7f) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", b);
            s += octal;
        } else
            s += c;
    }
    return s + "\"";
}

bool IsUtf8(std::string_view text)
{
    while (!text.empty()) {
        const Utf8Step step = NextUtf8Step(text);
        if (!step.valid)
            return false;
        text.remove_prefix(step.length);
    }
    return true;
}

/* The context of an error: CLASS.Name. */
std::string Context(const ClassDecl &c, const ErrorDecl &e)
{
    return c.name + "." + e.name;
}

/* The file name of path, without its directories. */
std::string BaseName(const std::string &path)
{
    return path.substr(path.rfind('/') + 1);
}

/* The message of reference error e of class c, translated by tr (NULL: not), stale or not,
   first of its class or not. */
std::string PoMessage(const ClassDecl &c, const ErrorDecl &e, const ErrorDecl *tr, bool stale,
                      bool first)
{
    std::string m = "\n";
    if (first && !c.about.empty())
        m += "#. about " + CleanText(c.name) + ": " + CleanText(c.about) + "\n";
    if (!e.cause.empty())
        m += "#. cause: " + CleanText(e.cause) + "\n";
    if (!e.action.empty())
        m += "#. action: " + CleanText(e.action) + "\n";
    for (const std::string &link : e.see)
        m += "#. see: " + CleanText(link) + "\n";
    m += "#: " + BaseName(e.at.file) + ":" + std::to_string(e.at.line) + "\n";
    if (stale)
        m += "#, fuzzy\n";
    if (stale && tr->hasFrom)
        m += "#| msgid " + PoString(tr->from) + "\n";
    return m + "msgctxt " + PoString(Context(c, e)) + "\nmsgid " + PoString(e.text) + "\nmsgstr " +
           PoString(tr ? tr->text : "") + "\n";
}

/* ---- reading ------------------------------------------------------------------------- */

/* One message of a PO file, as read. */
struct PoMessageRead {
    int line = 0; /* of its first keyword */
    bool fuzzy = false;
    std::optional<std::string> context;
    std::optional<std::string> previous; /* #| msgid */
    std::string id, str;
};

/* text without the blanks and line ends around it. */
std::string_view Trimmed(std::string_view text)
{
    const auto space = [](char c) { return IsBlank(c) || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

/*
 * Reads a PO string (after its keyword and blanks) into *out, appending, with gettext's
 * escapes; false when it is not one string followed by nothing but blanks.
 */
bool ReadPoString(std::string_view text, std::string *out)
{
    text = Trimmed(text);
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return false;
    text = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            return false;
        if (text[i] != '\\') {
            *out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        const char c = text[i];
        constexpr std::string_view kSimple = "ntrabfv\\\"'?";
        constexpr std::string_view kMeaning = "\n\t\r\a\b\f\v\\\"'?";
        if (const std::size_t k = kSimple.find(c); k != std::string_view::npos) {
            *out += kMeaning[k];
        } else if (c >= '0' && c <= '7') {
            int v = 0;
            for (int n = 0; n < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++n)
                v = v * 8 + (text[i++] - '0');
            --i;
            *out += char(v);
        } else if (c == 'x' && i + 1 < text.size() && HexDigit(text[i + 1]) >= 0) {
            int v = 0;
            while (i + 1 < text.size() && HexDigit(text[i + 1]) >= 0)
                v = (v * 16 + HexDigit(text[++i])) & 0xff;
            *out += char(v);
        } else {
            return false;
        }
    }
    return true;
}

/* Whether line begins with keyword followed by a blank; if so, *rest is what follows. */
bool Keyword(std::string_view line, std::string_view keyword, std::string_view *rest)
{
    if (line.substr(0, keyword.size()) != keyword || line.size() == keyword.size() ||
        !IsBlank(line[keyword.size()]))
        return false;
    *rest = line.substr(keyword.size());
    while (!rest->empty() && IsBlank(rest->front()))
        rest->remove_prefix(1);
    return true;
}

/* The reader of one PO file: its messages, and the findings about its lines. */
struct PoReader {
    PoReader(const std::string &file, Report &findings) : path(file), report(findings) {}

    const std::string &path;
    Report &report;
    std::vector<PoMessageRead> messages;
    PoMessageRead current;
    bool sawId = false, sawStr = false;
    std::string *target = nullptr; /* the string that a continuation line extends */
    bool previousTarget = false;   /* ...which is a previous msgid (#| "...") */
    bool failed = false;

    void Fail(int line, Msg message, std::string_view what)
    {
        Add(report, Severity::Error, {path, line}, Say(message, {Printable(what)}));
        failed = true;
    }

    /* Ends the message being read once it has its msgstr: what follows is the next one. */
    void FinishIfComplete()
    {
        if (!sawStr)
            return;
        messages.push_back(std::move(current));
        current = {};
        sawId = sawStr = false;
        target = nullptr;
    }

    /* Reads the string of a keyword or continuation line (rest) into *into, which later
       continuation lines extend. */
    void Take(std::string_view rest, std::string *into, bool previous, int number,
              std::string_view line)
    {
        target = into;
        previousTarget = previous;
        if (!ReadPoString(rest, into))
            Fail(number, Msg::MalformedPoString, line);
    }

    /* A comment line: the flags and the previous msgid count, other comments do not. */
    void Comment(std::string_view line, int number)
    {
        FinishIfComplete();
        std::string_view rest;
        if (line.substr(0, 2) == "#,") {
            for (std::string_view flags = line.substr(2); !flags.empty();) {
                const std::size_t comma = flags.find(',');
                current.fuzzy = current.fuzzy || Trimmed(flags.substr(0, comma)) == "fuzzy";
                flags = comma == std::string_view::npos ? "" : flags.substr(comma + 1);
            }
        } else if (line.substr(0, 2) == "#|" && Keyword(Trimmed(line.substr(2)), "msgid", &rest)) {
            Take(rest, &current.previous.emplace(), true, number, line);
        } else if (line.substr(0, 2) == "#|" && previousTarget && target &&
                   Trimmed(line.substr(2)).substr(0, 1) == "\"") {
            Take(Trimmed(line.substr(2)), target, true, number, line);
        } else {
            target = nullptr; /* another comment: no continuation runs across it */
        }
    }

    /* A keyword line, or a line that continues the last string. */
    void Entry(std::string_view line, int number)
    {
        std::string_view rest;
        const bool context = Keyword(line, "msgctxt", &rest);
        const bool id = !context && Keyword(line, "msgid", &rest);
        if (context || id)
            FinishIfComplete();
        if (context && !sawId && !current.context) {
            current.line = number;
            Take(rest, &current.context.emplace(), false, number, line);
        } else if (id && !sawId) {
            current.line = current.line ? current.line : number;
            sawId = true;
            Take(rest, &current.id, false, number, line);
        } else if (!context && !id && Keyword(line, "msgstr", &rest) && sawId && !sawStr) {
            sawStr = true;
            Take(rest, &current.str, false, number, line);
        } else if (line.substr(0, 12) == "msgid_plural" || line.substr(0, 7) == "msgstr[") {
            Fail(number, Msg::PluralForm, "");
        } else if (line.front() == '"' && target && !previousTarget) {
            Take(line, target, false, number, line);
        } else {
            Fail(number, Msg::UnreadablePoLine, line);
        }
    }

    /* Reads the file; false when it cannot be read (an error is in report then). */
    bool Read()
    {
        const std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "r"), std::fclose);
        if (!f) {
            Add(report, Severity::Error, {path, 0}, Say(Msg::CannotOpenSource, {strerror(errno)}));
            return false;
        }
        LineReader lines(f.get());
        std::string_view line;
        for (int number = 1; lines.Next(&line); ++number) {
            const std::string_view text = Trimmed(line);
            if (text.empty() || text.substr(0, 2) == "#~") /* blank, or an obsolete message */
                continue;
            if (text.front() == '#')
                Comment(text, number);
            else
                Entry(text, number);
        }
        FinishIfComplete();
        if (lines.Failure() != 0) {
            Add(report, Severity::Error, {path, 0},
                Say(Msg::CannotRead, {strerror(lines.Failure())}));
            return false;
        }
        return true;
    }
};

/* The charset of the header's Content-Type, or "" when it names none. */
std::string Charset(const std::string &header)
{
    const std::size_t at = header.find("charset=");
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + 8;
    return header.substr(from, header.find_first_of(" ;\n", from) - from);
}

/* A field of the header, or "". */
std::string HeaderField(const std::string &header, const std::string &field)
{
    const std::size_t at = header.find(field + ": ");
    if (at == std::string::npos || (at > 0 && header[at - 1] != '\n'))
        return "";
    const std::size_t from = at + field.size() + 2;
    return header.substr(from, header.find('\n', from) - from);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperAscii(x) == UpperAscii(y);
           });
}

/* What the import takes from one message: the translation and the text it was made from. */
struct Imported {
    const PoMessageRead *message;
    std::string text;
    std::optional<std::string> from;
};

/* Whether the translation of message m, of the error named context, can stand in a
   catalogue source between double quotes; adds the error of what it cannot. */
bool CheckImportedText(PoReader &po, const PoMessageRead &m, const std::string &context)
{
    const std::string &text = m.str;
    const Msg fault = text.find('\n') != std::string::npos   ? Msg::TranslationLineBreak
                      : text.find('"') != std::string::npos  ? Msg::TranslationQuote
                      : text.find('\0') != std::string::npos ? Msg::TranslationNul
                                                             : Msg::TranslationTooLong;
    if (fault == Msg::TranslationTooLong && text.size() <= std::size_t(kTextMax))
        return true;
    Add(po.report, Severity::Error, {po.path, m.line},
        Say(fault, {Printable(context), std::to_string(text.size())}));
    return false;
}

/* The longest text that a "#: from" note carries on one line of a source. */
constexpr std::string_view kFromNote = "#: from \"";
constexpr std::size_t kFromMax = source::kLineMax - kFromNote.size() - 2; /* '"', newline */

/* text (cleaned) as a comment line of a source, cut at a character to fit one line. */
std::string CommentLine(std::string_view text)
{
    const std::string clean = CleanText(text);
    std::string_view rest = clean;
    std::size_t fits = 0;
    while (!rest.empty()) {
        const std::size_t step = NextUtf8Step(rest).length;
        if (fits + step > source::kLineMax - 3) /* "# " and the newline */
            break;
        fits += step;
        rest.remove_prefix(step);
    }
    return "# " + clean.substr(0, fits) + "\n";
}

/* The translation source of reference with the translations of imported, by context. */
std::string TranslationText(const std::vector<ClassDecl> &reference,
                            const std::vector<std::string> &sources, const std::string &language,
                            const std::map<std::string, Imported> &imported, int counts[3])
{
    std::string names;
    for (const std::string &s : sources)
        names += (names.empty() ? "" : ", ") + BaseName(s);
    std::string text = CommentLine((language.empty() ? "" : language + " ") + "translation of " +
                                   names + ", written by TarvikCheck --import-po from a PO file:") +
                       "# translate there, then import again. Each \"#: from\" note holds the "
                       "reference text translated.\n";
    for (const ClassDecl &c : reference) {
        text += "\n" + std::string(kClassKeyword) + " " + c.name + " " + std::to_string(c.number) +
                "\n";
        for (const ErrorDecl &e : c.errors) {
            const auto it = imported.find(Context(c, e));
            const bool translated = it != imported.end() && !it->second.text.empty();
            if (!translated) {
                text += e.name + "\n";
                counts[2] += !e.text.empty();
                continue;
            }
            const std::size_t pad = e.name.size() < 15 ? 16 - e.name.size() : 1;
            text += e.name + std::string(pad, ' ') + "\"" + it->second.text + "\"\n";
            if (it->second.from)
                text += std::string(kFromNote) + *it->second.from + "\"\n";
            const bool current = it->second.from && *it->second.from == e.text;
            ++counts[current ? 0 : 1];
        }
    }
    return text;
}

} // namespace

bool WritePo(FILE *out, const std::string &name, const std::string &language,
             const std::vector<ClassDecl> &reference, const TranslationCheck *check, Report &report)
{
    std::map<const ErrorDecl *, const TranslatedError *> translations;
    if (check)
        for (const TranslatedError &t : check->errors)
            translations.emplace(t.error, &t);
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: " + CleanText(name) +
                     "\\n\"\n\"PO-Revision-Date: \\n\"\n\"Last-Translator: \\n\"\n"
                     "\"Language-Team: \\n\"\n\"Language: " +
                     language +
                     "\\n\"\n\"MIME-Version: 1.0\\n\"\n"
                     "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                     "\"Content-Transfer-Encoding: 8bit\\n\"\n";
    bool ok = true;
    for (const ClassDecl &c : reference) {
        bool first = true;
        for (const ErrorDecl &e : c.errors) {
            if (e.text.empty())
                continue;
            const auto it = translations.find(&e);
            const TranslatedError *t = it == translations.end() ? nullptr : it->second;
            const ErrorDecl *tr =
                t && t->state != TranslationState::Missing ? t->translation : nullptr;
            for (const ErrorDecl *text : {&e, tr})
                if (text && (!IsUtf8(text->text) || (text->hasFrom && !IsUtf8(text->from)))) {
                    Add(report, Severity::Error, text->at,
                        Say(Msg::NotUtf8, {Printable(c.name), e.name}));
                    ok = false;
                }
            po += PoMessage(c, e, tr, tr && t->state == TranslationState::Stale, first);
            first = false;
        }
    }
    if (ok)
        std::fwrite(po.data(), 1, po.size(), out);
    return ok;
}

bool ImportPo(const std::string &po, const std::vector<ClassDecl> &reference,
              const std::vector<std::string> &sources, const std::string &target, Report &report)
{
    PoReader reader{po, report};
    if (!reader.Read())
        return false;
    std::map<std::string, std::pair<const ClassDecl *, const ErrorDecl *>> errors;
    for (const ClassDecl &c : reference)
        for (const ErrorDecl &e : c.errors)
            errors.emplace(Context(c, e), std::pair{&c, &e});
    std::string language;
    std::map<std::string, Imported> imported;
    for (const PoMessageRead &m : reader.messages) {
        if (!m.context && m.id.empty()) { /* the header */
            const std::string charset = Charset(m.str);
            if (!charset.empty() && !EqualsIgnoringCase(charset, "UTF-8"))
                reader.Fail(m.line, Msg::PoCharset, charset);
            language = HeaderField(m.str, "Language");
            continue;
        }
        if (!m.context) {
            Add(report, Severity::Warning, {po, m.line}, Say(Msg::WithoutContext));
            continue;
        }
        if (errors.count(*m.context) == 0) {
            Add(report, Severity::Warning, {po, m.line},
                Say(Msg::UnknownContext, {Printable(*m.context)}));
            continue;
        }
        const auto [at, added] = imported.emplace(*m.context, Imported{&m, m.str, {}});
        if (!added) {
            Finding &d = Add(report, Severity::Error, {po, m.line},
                             Say(Msg::TranslatedTwice, {Printable(*m.context)}));
            d.noteAt = {po, at->second.message->line};
            d.note = Say(Msg::FirstTranslation, {Printable(*m.context)});
            reader.failed = true;
            continue;
        }
        if (m.str.empty())
            continue;
        if (!CheckImportedText(reader, m, *m.context)) {
            reader.failed = true;
            continue;
        }
        /* A fuzzy message was made from its previous msgid when that is another text;
           otherwise from a text not known, so that it stays stale. */
        const std::optional<std::string> from = !m.fuzzy             ? std::optional(m.id)
                                                : m.previous != m.id ? m.previous
                                                                     : std::nullopt;
        if (from && (from->find_first_of(std::string("\n\"\0", 3)) != std::string::npos ||
                     from->size() > kFromMax)) {
            Add(report, Severity::Error, {po, m.line},
                Say(Msg::UnusableMsgid, {Printable(*m.context), std::to_string(kFromMax)}));
            reader.failed = true;
            continue;
        }
        at->second.from = from;
    }
    if (reader.failed)
        return false;
    int counts[3] = {0, 0, 0};
    const std::string text = TranslationText(reference, sources, language, imported, counts);
    if (const int failure = WriteWholeFile(target.c_str(), text)) {
        Add(report, Severity::Error, {target, 0},
            Say(Msg::CannotWriteTranslation, {strerror(failure)}));
        return false;
    }
    report.closing.push_back(
        Say(Msg::TranslationWritten, {Printable(target), std::to_string(counts[0]),
                                      std::to_string(counts[1]), std::to_string(counts[2])}));
    return true;
}

} // namespace tarvik::check
