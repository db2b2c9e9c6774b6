/*
 * CheckReport - printing TarvikCheck's file diagnostics, and the escaping of bytes taken
 * from files and the environment.
 */
#include "CheckReport.h"

#include "CheckText.h"
#include "TextScan.h"
#include "Utf8.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

namespace tarvik::check
{
namespace
{

/*
 * The length of the UTF-8 character at the front of text (whose first byte is 0x80 or
 * above) when it is valid and no C1 control, 0 otherwise: such bytes are escaped.
 */
std::size_t PrintableCharLength(std::string_view text)
{
    const Utf8Step step = NextUtf8Step(text);
    if (!step.valid || IsControlCodePoint(Utf8CodePoint(Head(text, step.length))))
        return 0;
    return step.length;
}

/* "FILE:LINE: " or, for a whole file, "FILE: " */
std::string Where(const Located &at)
{
    std::string where = Printable(at.file) + ":";
    if (at.line > 0)
        where += std::to_string(at.line) + ":";
    return where + " ";
}

} // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const char *escape = b == '\\'   ? "\\\\"
                             : b == '\n' ? "\\n"
                             : b == '\r' ? "\\r"
                             : b == '\t' ? "\\t"
                                         : nullptr;
        if (escape) {
            out += escape;
            ++i;
        } else if (b >= 0x20 && b < 0x7f) {
            out += char(b);
            ++i;
        } else if (const std::size_t n = b >= 0x80 ? PrintableCharLength(text.substr(i)) : 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
            ++i;
        }
    }
    return out;
}

std::size_t MisspeltKeyword(const char *line, std::string_view keyword)
{
    const char *p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (strncasecmp(p, keyword.data(), keyword.size()) != 0 ||
        (p == line && std::strncmp(p, keyword.data(), keyword.size()) == 0))
        return 0;
    return std::size_t(p - line) + keyword.size();
}

Finding &Append(Report &report, Finding d)
{
    ++(d.severity == Severity::Error ? report.errors : report.warnings);
    report.items.push_back(std::move(d));
    return report.items.back();
}

Finding &Add(Report &report, Severity severity, Located at, std::string message)
{
    return Append(report, {std::move(at), severity, std::move(message), {}, {}});
}

void Print(const Report &report, FILE *out)
{
    for (const Finding &d : report.items) {
        const Msg line = d.severity == Severity::Error ? Msg::FindingError : Msg::FindingWarning;
        std::fprintf(out, "%s\n", Say(line, {Where(d.at), d.message}).c_str());
        if (!d.note.empty())
            std::fprintf(out, "%s\n", Say(Msg::FindingNote, {Where(d.noteAt), d.note}).c_str());
    }
    for (const std::string &line : report.closing)
        std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

} // namespace tarvik::check
