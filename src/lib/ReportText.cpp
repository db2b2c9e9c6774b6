/*
 * ReportText - the date stamp, the dates, the type words and the fields of a report.
 */
#include "ReportText.h"

#include "TextScan.h"

#include <cstdio>

namespace tarvik
{
namespace
{

constexpr struct {
    int bit;
    const char *word;
} kTypeWords[] = {{TARVIK_DEBUG, "DEBUG"},
                  {TARVIK_INFORMATION, "INFORMATION"},
                  {TARVIK_WARNING, "WARNING"},
                  {TARVIK_ERROR, "ERROR"},
                  {TARVIK_FATAL, "FATAL"}};

constexpr char kMonth[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char *MonthOf(const struct tm &t)
{
    return kMonth[t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0];
}

} // namespace

struct tm ErrDate(char (&buf)[20])
{
    const time_t seconds = time(nullptr);
    struct tm t = {};
    localtime_r(&seconds, &t);
    char stamp[80];
    snprintf(stamp, sizeof stamp, "%.2d-%s-%.2d %.2d:%.2d:%.2d", t.tm_mday, MonthOf(t), t.tm_year,
             t.tm_hour, t.tm_min, t.tm_sec);
    CopyBounded(buf, stamp);
    return t;
}

void AppendIsoDate(TextBuffer &out, const struct tm &when)
{
    const long offset = when.tm_gmtoff / 60; /* minutes east of UTC */
    const long minutes = offset < 0 ? -offset : offset;
    out.Format("%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", when.tm_year + 1900, when.tm_mon + 1,
               when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, offset < 0 ? '-' : '+',
               minutes / 60, minutes % 60);
}

void AppendSyslogDate(TextBuffer &out, const struct tm &when)
{
    out.Format("%s %2d %02d:%02d:%02d", MonthOf(when), when.tm_mday, when.tm_hour, when.tm_min,
               when.tm_sec);
}

void AppendTypeWords(TextBuffer &out, int errType, std::string_view lead,
                     std::string_view separator, std::string_view quote)
{
    std::string_view before = lead;
    for (const auto &type : kTypeWords) {
        if (errType & type.bit) {
            out.Append(before);
            out.Append(quote);
            out.Append(type.word);
            out.Append(quote);
            before = separator;
        }
    }
}

void AppendReportFields(TextBuffer &out, const T_ErrMsg &m)
{
    out.Format("Class : %s (%d)\nCode : $%x\nType :", m.ClassPackage, m.ErrClass,
               unsigned(m.ErrCode));
    AppendTypeWords(out, m.ErrType, " ", " ", "");
    out.Format("\nSource : %s\nBody : %s\nExtra : %s", m.Source, m.Body, m.ExtraInfo);
}

} // namespace tarvik
