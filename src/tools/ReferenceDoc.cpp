/*
 * ReferenceDoc - the error reference (--doc) in four forms: Markdown (one section per
 * class, one table row per error), one self-contained HTML page with a search box and an
 * anchor per error, a manual page of section 7, and a catalogue for the journal keyed by
 * the message ids that the library's journal records carry (MessageId.h).
 *
 * The fixed words are in French without accents, as every text of the tools.
 */
#include "Reference.h"

#include "MessageId.h"
#include "TextScan.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace tarvik::check
{
namespace
{

/* "12 erreurs dans 3 classes" */
std::string Summary(const Reference &r)
{
    std::size_t errors = 0;
    for (const ClassDecl &c : r.classes)
        errors += c.errors.size();
    return std::to_string(errors) + (errors == 1 ? " erreur" : " erreurs") + " dans " +
           std::to_string(r.classes.size()) + (r.classes.size() == 1 ? " classe" : " classes");
}

/* "NET (1)" */
std::string ClassTitle(const ClassDecl &c)
{
    return CleanText(c.name) + " (" + std::to_string(c.number) + ")";
}

/* "0x10002 (65538)" */
std::string BothCodes(std::uint32_t code)
{
    return HexCode(code) + " (" + std::to_string(code) + ")";
}

/* Whether a link may be followed from a page: a web or mail address of printable ASCII. */
bool IsWebLink(std::string_view link)
{
    const bool scheme = link.rfind("https://", 0) == 0 || link.rfind("http://", 0) == 0 ||
                        link.rfind("mailto:", 0) == 0;
    return scheme && std::all_of(link.begin(), link.end(), [](char b) {
               return b > ' ' && b < 0x7f && b != '<' && b != '>';
           });
}

std::string JoinSources(const Reference &r)
{
    std::string joined;
    for (const std::string &s : r.sources)
        joined += (joined.empty() ? "" : ", ") + CleanText(s);
    return joined;
}

std::string HtmlText(std::string_view text);

/* ---- Markdown ---- */

/* text (cleaned) with every character that Markdown could take for markup escaped. */
std::string MdText(std::string_view text)
{
    std::string md;
    for (const char c : CleanText(text)) {
        if (std::string_view("\\`*_[]<>|#~&!").find(c) != std::string_view::npos)
            md += '\\';
        md += c;
    }
    return md;
}

/* A name or code in a code span, or escaped text when it holds what a span cannot. */
std::string MdCode(std::string_view text)
{
    const std::string clean = CleanText(text);
    return clean.find_first_of("`|") == std::string::npos ? "`" + clean + "`" : MdText(text);
}

std::string MdLinks(const std::vector<std::string> &links)
{
    std::string md;
    for (const std::string &link : links)
        md += (md.empty() ? "" : "<br>") + (IsWebLink(link) ? "<" + link + ">" : MdText(link));
    return md;
}

void WriteMarkdown(std::string &out, const Reference &r)
{
    out += "# Reference des erreurs : " + MdText(r.name) +
           "\n\nSources : " + MdText(JoinSources(r)) + ". " + Summary(r) + ".\n";
    for (const ClassDecl &c : r.classes) {
        out += "\n## Classe " + MdText(c.name) + " (" + std::to_string(c.number) + ")\n\n";
        if (!c.about.empty())
            out += MdText(c.about) + "\n\n";
        out += "| Code | Nom | Texte | Cause | Action | Voir |\n"
               "| --- | --- | --- | --- | --- | --- |\n";
        for (const ErrorDecl &e : c.errors)
            out += "| <a id=\"" + HtmlText(MacroName(c, e)) + "\"></a>" + MdCode(HexCode(e.code)) +
                   " (" + std::to_string(e.code) + ") | " + MdCode(MacroName(c, e)) + " | " +
                   MdText(e.text) + " | " + MdText(e.cause) + " | " + MdText(e.action) + " | " +
                   MdLinks(e.see) + " |\n";
    }
    if (!r.withdrawn)
        return;
    out += "\n## Codes retires depuis le verrou\n\n";
    if (r.withdrawn->empty()) {
        out += "Aucun.\n";
        return;
    }
    out += "| Code | Nom |\n| --- | --- |\n";
    for (const LockedCode &l : *r.withdrawn)
        out += "| " + MdCode(HexCode(l.code)) + " (" + std::to_string(l.code) + ") | " +
               MdCode("R_" + l.className + "_" + l.error) + " |\n";
}

/* ---- HTML ---- */

/* text (cleaned) with the characters that HTML gives a meaning to as entities. */
std::string HtmlText(std::string_view text)
{
    std::string html;
    for (const char c : CleanText(text)) {
        switch (c) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '"':
            html += "&quot;";
            break;
        case '\'':
            html += "&#39;";
            break;
        default:
            html += c;
        }
    }
    return html;
}

std::string HtmlLinks(const std::vector<std::string> &links)
{
    std::string html;
    for (const std::string &link : links)
        html += (html.empty() ? "" : "<br>") +
                (IsWebLink(link) ? "<a href=\"" + HtmlText(link) + "\">" + HtmlText(link) + "</a>"
                                 : HtmlText(link));
    return html;
}

/*
 * The page's style and script. Nothing is loaded from elsewhere, and the page's own
 * policy forbids it. The search box keeps the rows that hold every word typed, in any
 * case, in their codes (hexadecimal or decimal), names or texts.
 */
constexpr char kHtmlHead[] =
    R"(<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body { font-family: sans-serif; margin: 0 1.5em 2em; color: #222; }
#bar { position: sticky; top: 0; background: #fff; padding: .6em 0; border-bottom: 1px solid #ccc; }
#search { width: 32em; max-width: 100%; font-size: 1em; padding: .3em; }
#count { margin-left: 1em; color: #555; }
table { border-collapse: collapse; width: 100%; margin-bottom: 1em; table-layout: fixed; }
th, td { border: 1px solid #ccc; padding: .3em .5em; text-align: left; vertical-align: top; }
td { overflow-wrap: anywhere; }
th:nth-child(1) { width: 9em; }
th:nth-child(2) { width: 15em; }
th:nth-child(6) { width: 14em; }
th { background: #f3f3f3; }
tr[id] { scroll-margin-top: 4em; }
tr:target { background: #fff3b0; }
.code { white-space: nowrap; font-family: monospace; }
.code span { color: #666; }
code { font-family: monospace; }
</style>
)";

constexpr char kHtmlScript[] = R"(<script>
(function () {
  var box = document.getElementById('search');
  var count = document.getElementById('count');
  var rows = Array.prototype.slice.call(document.querySelectorAll('tr[data-search]'));
  var sections = Array.prototype.slice.call(document.querySelectorAll('section.class'));
  rows.forEach(function (row) { row.words = row.getAttribute('data-search').toLowerCase(); });
  function filter() {
    var words = box.value.toLowerCase().split(/\s+/).filter(Boolean);
    var shown = 0;
    rows.forEach(function (row) {
      row.hidden = !words.every(function (w) { return row.words.indexOf(w) >= 0; });
      if (!row.hidden) shown++;
    });
    sections.forEach(function (s) { s.hidden = !s.querySelector('tr[data-search]:not([hidden])'); });
    count.textContent = shown + ' sur ' + rows.length;
  }
  box.addEventListener('input', filter);
  filter();
})();
</script>
)";

void WriteHtmlRow(std::string &out, const ClassDecl &c, const ErrorDecl &e)
{
    const std::string macro = HtmlText(MacroName(c, e));
    const std::string search = HexCode(e.code) + " " + std::to_string(e.code) + " " +
                               MacroName(c, e) + " " + c.name + "." + e.name + " " + e.text + " " +
                               e.cause + " " + e.action;
    out += "<tr id=\"" + macro + "\" data-search=\"" + HtmlText(search) +
           "\">"
           "<td class=\"code\"><a href=\"#" +
           macro + "\">" + HexCode(e.code) + "</a> <span>" + std::to_string(e.code) +
           "</span></td><td><code>" + macro + "</code></td><td>" + HtmlText(e.text) + "</td><td>" +
           HtmlText(e.cause) + "</td><td>" + HtmlText(e.action) + "</td><td>" + HtmlLinks(e.see) +
           "</td></tr>\n";
}

void WriteHtml(std::string &out, const Reference &r)
{
    const std::string title = "Reference des erreurs : " + HtmlText(r.name);
    out += "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           title + "</title>\n" + kHtmlHead + "</head>\n<body>\n<h1>" + title +
           "</h1>\n<p>Sources : " + HtmlText(JoinSources(r)) + ". " + Summary(r) +
           ".</p>\n<div id=\"bar\"><input id=\"search\" type=\"search\" autofocus "
           "placeholder=\"Code (0x10002 ou 65538), nom ou mots du texte\" "
           "aria-label=\"Rechercher une erreur\"><span id=\"count\"></span></div>\n";
    const std::string head = "<thead><tr><th>Code</th><th>Nom</th><th>Texte</th><th>Cause</th>"
                             "<th>Action</th><th>Voir</th></tr></thead>\n";
    for (const ClassDecl &c : r.classes) {
        out += "<section class=\"class\" id=\"classe-" + HtmlText(c.name) + "\">\n<h2>Classe " +
               HtmlText(ClassTitle(c)) + "</h2>\n";
        if (!c.about.empty())
            out += "<p>" + HtmlText(c.about) + "</p>\n";
        out += "<table>\n" + head + "<tbody>\n";
        for (const ErrorDecl &e : c.errors)
            WriteHtmlRow(out, c, e);
        out += "</tbody>\n</table>\n</section>\n";
    }
    if (r.withdrawn) {
        out += "<section id=\"retires\">\n<h2>Codes retires depuis le verrou</h2>\n";
        if (r.withdrawn->empty())
            out += "<p>Aucun.</p>\n";
        else
            out += "<table>\n<thead><tr><th>Code</th><th>Nom</th></tr></thead>\n<tbody>\n";
        for (const LockedCode &l : *r.withdrawn)
            out += "<tr><td class=\"code\">" + HexCode(l.code) + " <span>" +
                   std::to_string(l.code) + "</span></td><td><code>" +
                   HtmlText("R_" + l.className + "_" + l.error) + "</code></td></tr>\n";
        if (!r.withdrawn->empty())
            out += "</tbody>\n</table>\n";
        out += "</section>\n";
    }
    out += kHtmlScript;
    out += "</body>\n</html>\n";
}

/* ---- manual page ---- */

/* text (cleaned) for roff: backslashes and double quotes as escapes, and a zero-width
   character before it so that a leading dot or quote is no request. */
std::string RoffText(std::string_view text)
{
    std::string roff = "\\&";
    for (const char c : CleanText(text)) {
        if (c == '\\')
            roff += "\\e";
        else if (c == '"')
            roff += "\\(dq";
        else if (c == '-')
            roff += "\\-";
        else
            roff += c;
    }
    return roff;
}

/* A paragraph of the page: its label in italics, then its text. */
void ManParagraph(std::string &out, const char *label, std::string_view text)
{
    if (!text.empty())
        out += ".PP\n.I \"" + std::string(label) + "\"\n" + RoffText(text) + "\n";
}

void WriteMan(std::string &out, const Reference &r)
{
    std::string upper = r.name + "-errors";
    for (char &c : upper)
        c = UpperAscii(c);
    out += ".TH \"" + RoffText(upper) +
           "\" 7 \"\" \"Tarvik\" \"Reference des erreurs\"\n"
           ".SH NAME\n" +
           RoffText(r.name + "-errors") + " \\- reference des erreurs de " +
           RoffText(JoinSources(r)) +
           "\n.SH DESCRIPTION\n"
           "Les erreurs des sources, classe par classe (" +
           RoffText(Summary(r)) +
           ") : pour chacune, son code en hexadecimal et en decimal, sa macro, son texte, et "
           "ce que les sources disent de sa cause et de l'action a mener.\n";
    for (const ClassDecl &c : r.classes) {
        out += ".SH \"CLASSE " + RoffText(ClassTitle(c)) + "\"\n";
        if (!c.about.empty())
            out += RoffText(c.about) + "\n";
        for (const ErrorDecl &e : c.errors) {
            out += ".SS \"" + RoffText(MacroName(c, e)) + "\"\n.B " + HexCode(e.code) + "\n(" +
                   std::to_string(e.code) + ")\n";
            if (!e.text.empty())
                out += ".br\n" + RoffText(e.text) + "\n";
            ManParagraph(out, "Cause :", e.cause);
            ManParagraph(out, "Action :", e.action);
            for (const std::string &link : e.see)
                ManParagraph(out, "Voir :", link);
        }
    }
    if (!r.withdrawn)
        return;
    out += ".SH \"CODES RETIRES DEPUIS LE VERROU\"\n";
    if (r.withdrawn->empty())
        out += "Aucun.\n";
    for (const LockedCode &l : *r.withdrawn)
        out += ".TP\n.B " + HexCode(l.code) + "\n" + RoffText("R_" + l.className + "_" + l.error) +
               "\n";
}

/* ---- journal catalogue ---- */

/*
 * One entry per error: "-- " and its message id, the header fields (Subject: the text, or
 * the macro for an error without one; Defined-By: the reference's name; Documentation:
 * each link), an empty line and the body. Every body line begins with a word of ours, so
 * that none can start an entry of its own.
 */
void WriteJournal(std::string &out, const Reference &r)
{
    out += "# Catalogue du journal des erreurs de " + CleanText(JoinSources(r)) +
           ", ecrit par TarvikCheck --doc journal.\n"
           "# A installer dans /usr/lib/systemd/catalog/, puis : journalctl --update-catalog\n";
    for (const ClassDecl &c : r.classes)
        for (const ErrorDecl &e : c.errors) {
            char id[kMessageIdSize];
            FormatMessageId(c.name, e.code, id);
            out += "\n-- " + std::string(id) +
                   "\nSubject: " + CleanText(e.text.empty() ? MacroName(c, e) : e.text) +
                   "\nDefined-By: " + CleanText(r.name) + "\n";
            for (const std::string &link : e.see)
                out += "Documentation: " + CleanText(link) + "\n";
            out += "\nErreur " + CleanText(MacroName(c, e)) + ", code " + BothCodes(e.code) +
                   ", de la classe " + ClassTitle(c) + ".\n";
            if (!c.about.empty())
                out += "Classe " + CleanText(c.name) + " : " + CleanText(c.about) + "\n";
            if (!e.cause.empty())
                out += "\nCause : " + CleanText(e.cause) + "\n";
            if (!e.action.empty())
                out += "\nAction : " + CleanText(e.action) + "\n";
        }
}

} // namespace

void WriteDoc(FILE *out, DocFormat format, const Reference &reference)
{
    std::string text;
    switch (format) {
    case DocFormat::Markdown:
        WriteMarkdown(text, reference);
        break;
    case DocFormat::Html:
        WriteHtml(text, reference);
        break;
    case DocFormat::Man:
        WriteMan(text, reference);
        break;
    case DocFormat::Journal:
        WriteJournal(text, reference);
        break;
    }
    std::fwrite(text.data(), 1, text.size(), out);
}

} // namespace tarvik::check
