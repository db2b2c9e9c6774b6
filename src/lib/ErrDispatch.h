/*
 * ErrDispatch.h - the report: its framed and JSON renderings and its printing (internal
 * to the library).
 */
#ifndef TARVIK_ERRDISPATCH_H
#define TARVIK_ERRDISPATCH_H

#include "tarvik.h"

#include <ctime>

namespace tarvik
{

/* Stores TarvikInit's logger flag: while it is not 0, printed reports also go to the logger. */
void SetSendToLogger(int send);

/* What became of a report. */
enum class Dispatch {
    Printed,     /* written whole on standard output */
    NotRendered, /* no record, or no memory for the text: nothing written */
    NotWritten,  /* writing it on standard output failed */
};

/*
 * Renders the record, stamped at the local time when (ErrDate's), as the framed report,
 * or as one line of JSON when TARVIK_CFG_OUTPUT says so (Settings.h), and prints it on
 * standard output with one output call; then hands the record to the logger when the
 * flag is set. Each way but Printed comes with a diagnostic.
 */
Dispatch ErrDispatch(const T_ErrMsg *pErrMsg, const struct tm &when);

} // namespace tarvik

#endif
