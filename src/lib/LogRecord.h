/*
 * LogRecord.h - the log records of a report (internal to the library).
 */
#ifndef TARVIK_LOGRECORD_H
#define TARVIK_LOGRECORD_H

#include "ReportText.h"
#include "Settings.h"
#include "TextBuffer.h"
#include "tarvik.h"

namespace tarvik
{

/* The identifier of the record's structured-data element. */
inline constexpr char kStructuredDataId[] = "tarvik@32473";

/*
 * Room for the longest record of any format: the journal's holds the record's texts
 * twice, in its message, escaped at their widest, and as fields of their own.
 */
constexpr std::size_t kLogRecordSize = 2 * kMaxEscapeGrowth * sizeof(T_ErrMsg) + 1024;

/*
 * The syslog severity of a report: that of the highest type bit set (FATAL LOG_CRIT,
 * ERROR LOG_ERR, WARNING LOG_WARNING, INFORMATION LOG_INFO, DEBUG LOG_DEBUG), LOG_NOTICE
 * when none is.
 */
int LogSeverity(int errType);

/*
 * Appends the record of m, stamped when, in the format and with the facility of the
 * settings. The identity is the application's name (the program's when it is empty).
 * The RFC 3164 message is the framed report's lines from "Class" to "Extra" joined with
 * " | ", control characters escaped (AppendLogText); the RFC 5424 record carries the
 * fields as structured data and the body as its message; the journal's record has that
 * message, the fields, and the error's MESSAGE_ID. Texts are made valid UTF-8
 * (AppendValidUtf8). Returns false when no memory was left to build it.
 */
bool AppendLogRecord(TextBuffer &out, const LoggerSettings &settings, const T_ErrMsg &m,
                     const ReportTime &when);

} // namespace tarvik

#endif
