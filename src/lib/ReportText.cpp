/*
 * ReportText - the date stamp, the dates, the type words and the fields of a report.
 */
#include "ReportText.h"

#include "TextScan.h"

#include <cstdio>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace tarvik
{
namespace
{

// Each entry pairs one type bit with its word; AppendTypeWords walks the table in this order, so
// the words always come out DEBUG to FATAL, whatever the bit values.
constexpr struct {
    int bit;
    const char *word;
} kTypeWords[] = {{TARVIK_DEBUG, "DEBUG"},
                  {TARVIK_INFORMATION, "INFORMATION"},
                  {TARVIK_WARNING, "WARNING"},
                  {TARVIK_ERROR, "ERROR"},
                  {TARVIK_FATAL, "FATAL"}};

// Fixed English month abbreviations, not the locale's: three letters and the terminating NUL in
// each row.
constexpr char kMonth[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char *MonthOf(const struct tm &t)
{
    // A tm_mon outside 0 to 11 gives "Jan" instead of reading past the table.
    return kMonth[t.tm_mon >= 0 && t.tm_mon < 12 ? t.tm_mon : 0];
}

} // namespace

ReportTime LocalTimeNow()
{
    timespec now = {};
    // Wall-clock time: the nanoseconds become microseconds by truncation, so 12345678 ns gives
    // 12345.
    clock_gettime(CLOCK_REALTIME, &now);
    ReportTime t = {};
    // localtime_r also fills tm_gmtoff, which AppendIso turns into the offset from UTC.
    localtime_r(&now.tv_sec, &t.local);
    t.microseconds = now.tv_nsec / 1000;
    return t;
}

ReportTime ErrDate(char (&buf)[20])
{
    const ReportTime now = LocalTimeNow();
    const struct tm &t = now.local;
    const auto two = [](int field) { return NumberText::Decimal(field, 2); };
    // tm_year counts years since 1900, so 2026 is written as 126, which is why the stamp can reach
    // three digits there.
    const NumberText day = two(t.tm_mday), year = two(t.tm_year), hour = two(t.tm_hour),
                     minute = two(t.tm_min), second = two(t.tm_sec);
    JoinBounded(buf, {day.view(), "-", MonthOf(t), "-", year.view(), " ", hour.view(), ":",
                      minute.view(), ":", second.view()});
    // The caller gets the same moment the stamp shows, so the report's other forms cannot disagree
    // with it by a second.
    return now;
}

long KernelThreadId()
{
#if defined(__linux__)
    return syscall(SYS_gettid);
#else
    return 0;
#endif
}

namespace
{

/* Appends the date and time of when as ISO 8601, with fraction between seconds and offset. */
void AppendIso(TextBuffer &out, const struct tm &when, const char *fraction)
{
    // tm_gmtoff is in seconds east of UTC: 3600 gives 60 minutes and "+01:00"; -16200 gives -270,
    // shown as "-04:30" from its absolute value.
    const long offset = when.tm_gmtoff / 60; /* minutes east of UTC */
    const long minutes = offset < 0 ? -offset : offset;
    out.Format("%04d-%02d-%02dT%02d:%02d:%02d%s%c%02ld:%02ld", when.tm_year + 1900, when.tm_mon + 1,
               when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, fraction,
               offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

} // namespace

void AppendIsoDate(TextBuffer &out, const struct tm &when)
{
    AppendIso(out, when, "");
}

void AppendIsoTime(TextBuffer &out, const ReportTime &when)
{
    char fraction[16];
    // Six digits with leading zeros: 12345 microseconds gives ".012345".
    snprintf(fraction, sizeof fraction, ".%06ld", when.microseconds);
    AppendIso(out, when.local, fraction);
}

void AppendSyslogDate(TextBuffer &out, const struct tm &when)
{
    // %2d pads a one-digit day with a space, "Dec  9", as traditional syslog stamps do.
    out.Format("%s %2d %02d:%02d:%02d", MonthOf(when), when.tm_mday, when.tm_hour, when.tm_min,
               when.tm_sec);
}

void AppendTypeWords(TextBuffer &out, int errType, std::string_view lead,
                     std::string_view separator, std::string_view quote)
{
    // The first word that is found gets lead, each later one gets separator; with WARNING and
    // ERROR set and both " ", this appends " WARNING ERROR".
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
    // The code is given as unsigned, so a negative code is not shown with a minus sign.
    out.Append({"Class : ", m.ClassPackage, " (", NumberText::Decimal(m.ErrClass).view(),
                ")\nCode : $", NumberText::Hex(unsigned(m.ErrCode)).view(), "\nType :"});
    AppendTypeWords(out, m.ErrType, " ", " ", "");
    out.Append({"\nSource : ", m.Source, "\nBody : ", m.Body, "\nExtra : ", m.ExtraInfo});
}

} // namespace tarvik
