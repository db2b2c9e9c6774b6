/*
 * ErrDispatch - the report of one error: the framed text or the JSON line assembled from
 * the record, and its printing with one output call; and the JSON line of a diagnostic.
 */
#include "ErrDispatch.h"

#include "Diagnostic.h"
#include "ErrMutex.h"
#include "Logger.h"
#include "Output.h"
#include "Settings.h"
#include "TextScan.h"

#include <atomic>
#include <cstring>

namespace tarvik
{
namespace
{

std::atomic<int> SendToLogger; /* logger flag of TarvikInit */

/*
 * The application's name as the library last read it: written under the library lock and
 * the name lock (ErrMutex.h), read under either.
 */
char ShownName[sizeof T_ErrMsg{}.ApplicationName];

/* A record's size always holds the longest framed report (3339 characters and a blank line). */
constexpr std::size_t kFrameSize = sizeof(T_ErrMsg);
/* Every byte of the record escaped at its widest, and room for the names and numbers. */
constexpr std::size_t kJsonSize = kMaxEscapeGrowth * sizeof(T_ErrMsg) + 1024;

/* The framed report: banner, application, the fields, the closing rule and an empty line. */
void AppendFrame(TextBuffer &out, const T_ErrMsg &m)
{
    out.Append({"==== TARVIK MESSAGE ==== ", m.Date, "\nApplication : ", m.ApplicationName, "\n"});
    AppendReportFields(out, m);
    /* The report's own closing newline is followed by one more, as printf("%s\n") gives. */
    out.Append("\n========================\n\n");
}

void AppendJsonMember(TextBuffer &out, const char *name, std::string_view text)
{
    out.Format(",\"%s\":", name);
    AppendJsonString(out, text);
}

/* The members "date" (to the second) and "time" (to the microsecond) of when. */
void AppendJsonTimes(TextBuffer &out, const ReportTime &when)
{
    out.Append("\"date\":\"");
    AppendIsoDate(out, when.local);
    out.Append("\",\"time\":\"");
    AppendIsoTime(out, when);
    out.Append('"');
}

/* The record as one JSON object on one line, ended by a newline. */
void AppendJson(TextBuffer &out, const T_ErrMsg &m, const ReportTime &when)
{
    out.Append('{');
    AppendJsonTimes(out, when);
    AppendJsonMember(out, "host", m.CpuName);
    AppendJsonMember(out, "application", m.ApplicationName);
    out.Format(",\"application_code\":%d,\"pid\":%d,\"thread\":%u,\"tid\":%ld", m.ApplicationCode,
               m.ProcessId, m.ThreadId, KernelThreadId());
    AppendJsonMember(out, "class", m.ClassPackage);
    out.Format(",\"class_number\":%d,\"code\":%d,\"code_hex\":\"0x%x\",\"type\":[", m.ErrClass,
               m.ErrCode, unsigned(m.ErrCode));
    AppendTypeWords(out, m.ErrType, "", ",", "\"");
    out.Append(']');
    AppendJsonMember(out, "package", m.CallingPackage);
    AppendJsonMember(out, "source", m.Source);
    AppendJsonMember(out, "body", m.Body);
    AppendJsonMember(out, "extra", m.ExtraInfo);
    out.Append("}\n");
}

} // namespace

void SetSendToLogger(int send)
{
    SendToLogger.store(send);
}

void ShowApplicationName(const char *name)
{
    if (strncmp(ShownName, name, sizeof ShownName - 1) == 0)
        return;
    LockShownName();
    CopyBounded(ShownName, name);
    UnlockShownName();
}

Dispatch ErrDispatch(const T_ErrMsg *pErrMsg, const ReportTime &when)
{
    if (!pErrMsg) {
        Diagnostic("Tarvik - ErrDispatch() : internal error (NULL pointer)\n");
        return Dispatch::NotRendered;
    }
    const T_ErrMsg &m = *pErrMsg;
    const bool json = ReadOutputSettings().form == OutputForm::Json;
    const bool toLogger = SendToLogger.load() != 0;
    bool written;
    {
        TextBuffer report(json ? kJsonSize : kFrameSize);
        if (!report.ok()) {
            Diagnostic("Tarvik - ErrDispatch() : Memoire insuffisante\n");
            return Dispatch::NotRendered;
        }
        if (json)
            AppendJson(report, m, when);
        else
            AppendFrame(report, m);
        written = WriteOutput(report.view(), json ? Line::Own : Line::AsIs);
    } /* freed before the logger takes memory of its own */
    if (!written)
        Diagnostic("Tarvik - ErrDispatch() : Impossible d'ecrire le message sur la sortie "
                   "standard\n");
    /* The logger gets the report even when the output did not. */
    if (toLogger)
        LogReport(m, when);
    return written ? Dispatch::Printed : Dispatch::NotWritten;
}

void AppendJsonDiagnostic(TextBuffer &out, std::string_view text)
{
    if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    char name[sizeof ShownName];
    LockShownName();
    CopyBounded(name, ShownName);
    UnlockShownName();
    out.Append("{\"diagnostic\":");
    AppendJsonString(out, text);
    out.Append(',');
    AppendJsonTimes(out, LocalTimeNow());
    AppendJsonMember(out, "application", name);
    out.Append("}\n");
}

} // namespace tarvik
