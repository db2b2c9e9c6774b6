/*
 * LogRecord - a report as a log record, in the two framings that local syslog daemons
 * accept on their socket and in the journal's native protocol.
 *
 * RFC 3164 (the default) is what syslog(3) sends and what every daemon and the journal
 * parse: priority, time, identity and process id, then a human-readable line. RFC 5424
 * adds one structured-data element with the report's fields, so that a pipeline can
 * filter on them without parsing the text. The journal's protocol is a list of fields,
 * one "NAME=value" line each, or, for a value that holds a newline, the name, a newline,
 * the value's size as 64 bits little-endian, the value and a newline.
 */
#include "LogRecord.h"

#include "MessageId.h"
#include "TextScan.h"

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <syslog.h>

namespace tarvik
{
namespace
{

/* Header fields of the syslog protocol are at most 48 bytes (APP-NAME). */
constexpr std::size_t kMaxIdentity = 48;
constexpr std::size_t kMaxHostName = 255;

/* The identity of records: the application's name, or the program's when it has none. */
std::string_view Identity(const T_ErrMsg &m)
{
    if (m.ApplicationName[0] != '\0')
        return m.ApplicationName;
#if defined(__GLIBC__) || defined(__linux__)
    return program_invocation_short_name;
#else
    return {};
#endif
}

/*
 * Appends the framed report's lines from "Class" to "Extra" as one line: each newline
 * turned into " | ", control characters escaped (AppendLogText).
 */
bool AppendMessage(TextBuffer &out, const T_ErrMsg &m)
{
    TextBuffer fields(sizeof(T_ErrMsg));
    if (!fields.ok())
        return false;
    AppendReportFields(fields, m);
    std::string_view text = fields.view();
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        AppendLogText(out, Head(text, end));
        out.Append(" | ");
        text.remove_prefix(end + 1);
    }
    AppendLogText(out, text);
    return true;
}

bool AppendRfc3164(TextBuffer &out, int facility, const T_ErrMsg &m, const ReportTime &when)
{
    out.Format("<%d>", facility | LogSeverity(m.ErrType));
    AppendSyslogDate(out, when.local);
    out.Append(' ');
    AppendHeaderToken(out, Identity(m), kMaxIdentity);
    out.Format("[%d]: ", m.ProcessId);
    return AppendMessage(out, m);
}

void AppendParam(TextBuffer &out, const char *name, std::string_view value)
{
    out.Format(" %s=\"", name);
    AppendParamValue(out, value);
    out.Append('"');
}

void AppendRfc5424(TextBuffer &out, int facility, const T_ErrMsg &m, const ReportTime &when)
{
    out.Format("<%d>1 ", facility | LogSeverity(m.ErrType));
    AppendIsoDate(out, when.local);
    out.Append(' ');
    AppendHeaderToken(out, m.CpuName, kMaxHostName);
    out.Append(' ');
    AppendHeaderToken(out, Identity(m), kMaxIdentity);
    out.Format(" %d 0x%x [%s", m.ProcessId, unsigned(m.ErrCode), kStructuredDataId);
    AppendParam(out, "application", m.ApplicationName);
    out.Format(" application_code=\"%d\"", m.ApplicationCode);
    AppendParam(out, "class", m.ClassPackage);
    out.Format(" class_number=\"%d\" code=\"%d\" code_hex=\"0x%x\" type=\"", m.ErrClass, m.ErrCode,
               unsigned(m.ErrCode));
    AppendTypeWords(out, m.ErrType, "", " ", "");
    out.Append('"');
    AppendParam(out, "package", m.CallingPackage);
    AppendParam(out, "source", m.Source);
    AppendParam(out, "extra", m.ExtraInfo);
    out.Append(']');
    if (m.Body[0] != '\0') {
        out.Append(' ');
        AppendValidUtf8(out, m.Body);
    }
}

/* Appends one field of the journal's protocol, its value made valid UTF-8. */
void AppendField(TextBuffer &out, const char *name, std::string_view value)
{
    if (value.find('\n') == std::string_view::npos) {
        out.Format("%s=", name);
    } else {
        std::uint64_t size = ValidUtf8Size(value);
        char le[8];
        for (char &byte : le) {
            byte = char(size & 0xff);
            size >>= 8;
        }
        out.Format("%s\n", name);
        out.Append(std::string_view(le, sizeof le));
    }
    AppendValidUtf8(out, value);
    out.Append('\n');
}

bool AppendJournal(TextBuffer &out, int facility, const T_ErrMsg &m)
{
    out.Append("MESSAGE=");
    if (!AppendMessage(out, m))
        return false;
    out.Format("\nPRIORITY=%d\nSYSLOG_FACILITY=%d\n", LogSeverity(m.ErrType), facility >> 3);
    out.Append("SYSLOG_IDENTIFIER=");
    AppendHeaderToken(out, Identity(m), kMaxIdentity);
    out.Append('\n');
    if (m.ClassPackage[0] != '\0') {
        char id[kMessageIdSize];
        FormatMessageId(m.ClassPackage, std::uint32_t(m.ErrCode), id);
        out.Format("MESSAGE_ID=%s\n", id);
    }
    out.Format("TARVIK_APPLICATION_CODE=%d\n", m.ApplicationCode);
    AppendField(out, "TARVIK_CLASS", m.ClassPackage);
    out.Format("TARVIK_CLASS_NUMBER=%d\nTARVIK_CODE=0x%x\nTARVIK_TYPE=", m.ErrClass,
               unsigned(m.ErrCode));
    AppendTypeWords(out, m.ErrType, "", " ", "");
    out.Append('\n');
    AppendField(out, "TARVIK_PACKAGE", m.CallingPackage);
    AppendField(out, "TARVIK_SOURCE", m.Source);
    AppendField(out, "TARVIK_EXTRA", m.ExtraInfo);
    return true;
}

} // namespace

int LogSeverity(int errType)
{
    constexpr struct {
        int bit, severity;
    } kByType[] = {{TARVIK_FATAL, LOG_CRIT},
                   {TARVIK_ERROR, LOG_ERR},
                   {TARVIK_WARNING, LOG_WARNING},
                   {TARVIK_INFORMATION, LOG_INFO},
                   {TARVIK_DEBUG, LOG_DEBUG}};
    for (const auto &type : kByType)
        if (errType & type.bit)
            return type.severity;
    return LOG_NOTICE;
}

bool AppendLogRecord(TextBuffer &out, const LoggerSettings &settings, const T_ErrMsg &m,
                     const ReportTime &when)
{
    switch (settings.format) {
    case LogFormat::Rfc3164:
        return AppendRfc3164(out, settings.facility, m, when);
    case LogFormat::Rfc5424:
        AppendRfc5424(out, settings.facility, m, when);
        return true;
    case LogFormat::Journal:
        return AppendJournal(out, settings.facility, m);
    }
    return false;
}

} // namespace tarvik
