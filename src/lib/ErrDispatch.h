/*
 * ErrDispatch.h - the report: its framed and JSON renderings and its printing, and the
 * JSON form of the diagnostics (internal to the library).
 */
#ifndef TARVIK_ERRDISPATCH_H
#define TARVIK_ERRDISPATCH_H

#include "ReportText.h"
#include "TextBuffer.h"
#include "tarvik.h"

#include <string_view>

namespace tarvik
{

/* Stores TarvikInit's logger flag: while it is not 0, printed reports also go to the logger. */
void SetSendToLogger(int send);

/*
 * Keeps a copy of the application's name for the JSON diagnostics, which may be printed
 * while the library lock, which guards the name itself, is held. Called under the library
 * lock with the name whenever the library has read it; costs a comparison when the name
 * has not changed.
 */
void ShowApplicationName(const char *name);

/* What became of a report. */
enum class Dispatch {
    Printed,     /* written whole on the output */
    NotRendered, /* no record, or no memory for the text: nothing written */
    NotWritten,  /* writing it on the output failed */
};

/*
 * Renders the record, stamped at when (ErrDate's), as the framed report, or as one line
 * of JSON when TARVIK_CFG_OUTPUT says so (Settings.h), and prints it on the output with
 * one output call; then hands the record to the logger when the flag is set. Each way
 * but Printed comes with a diagnostic.
 */
Dispatch ErrDispatch(const T_ErrMsg *pErrMsg, const ReportTime &when);

/* Room for the JSON form of any diagnostic (one of at most 511 bytes). */
constexpr std::size_t kJsonDiagnosticSize = kMaxEscapeGrowth * (512 + 40) + 256;

/*
 * Appends the diagnostic text (its newline left out) as one JSON object on one line:
 * {"diagnostic":text,"date":...,"time":...,"application":...} and a newline, stamped now.
 */
void AppendJsonDiagnostic(TextBuffer &out, std::string_view text);

} // namespace tarvik

#endif
