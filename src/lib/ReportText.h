/*
 * ReportText.h - the pieces of text that every form of a report shares: its date stamp
 * and dates, the words of its type bits and its fields (internal to the library). The
 * framed and JSON reports (ErrDispatch.cpp) and the log records (LogRecord.cpp) are
 * assembled from them.
 */
#ifndef TARVIK_REPORTTEXT_H
#define TARVIK_REPORTTEXT_H

#include "TextBuffer.h"
#include "tarvik.h"

#include <ctime>
#include <string_view>

namespace tarvik
{

/* A moment: its broken-down local time, with the zone's offset, and its microseconds. */
struct ReportTime {
    struct tm local;
    long microseconds;
};

/* The moment now. */
ReportTime LocalTimeNow();

/*
 * Writes the local date and time as "08-Dec-126 21:38:05" (the year field is the count
 * of years since 1900; from the year 2900 on the stamp is cut to fit its 20 bytes) and
 * returns the moment it shows, for the report's other forms.
 */
ReportTime ErrDate(char (&buf)[20]);

/* The kernel's id of the calling thread, as ps -L and top -H show it (0 where there is none). */
long KernelThreadId();

/* Appends when as ISO 8601 with the offset from UTC: "2026-12-10T09:14:05+01:00". */
void AppendIsoDate(TextBuffer &out, const struct tm &when);

/* The same with the microseconds: "2026-12-10T09:14:05.012345+01:00". */
void AppendIsoTime(TextBuffer &out, const ReportTime &when);

/* Appends when as a traditional syslog time stamp: "Dec 10 09:14:05", "Dec  9 ...". */
void AppendSyslogDate(TextBuffer &out, const struct tm &when);

/*
 * Appends the words of the type bits set in errType (DEBUG, INFORMATION, WARNING, ERROR,
 * FATAL, always in this order), each between quote and quote, with lead before the first
 * and separator between two; nothing when no such bit is set.
 */
void AppendTypeWords(TextBuffer &out, int errType, std::string_view lead,
                     std::string_view separator, std::string_view quote);

/*
 * Appends the lines of the framed report from "Class" to "Extra" (without the banner,
 * the application line and the closing rule), the last one without its newline.
 */
void AppendReportFields(TextBuffer &out, const T_ErrMsg &m);

} // namespace tarvik

#endif
