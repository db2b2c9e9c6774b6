/*
 * Logger.h - hands reports to the system logger (internal to the library).
 */
#ifndef TARVIK_LOGGER_H
#define TARVIK_LOGGER_H

#include "ReportText.h"
#include "tarvik.h"

namespace tarvik
{

/*
 * Reads the logger's settings (Settings.h) if no call has yet, then opens the logger's
 * socket. TarvikInit calls it when its logger flag is set.
 */
void StartLogger();

/*
 * Sends the record of m, stamped when, to the log socket in the format of
 * TARVIK_CFG_LOG_FORMAT, from a socket of the library's own shared by every thread,
 * reconnected when the daemon has been restarted: one datagram, or, where the socket at
 * the path is a stream socket (a syslog daemon's), one record ended by a NUL byte on a
 * stream connection. While the socket's queue is full it waits for room up to the bound
 * of TARVIK_CFG_LOG_WAIT, then drops the record; after such a wait in vain, records do
 * not wait until one gets through again. The first record of a run of lost ones prints a
 * diagnostic, and so does the first one sent after them, with their count; records to a
 * default socket that has never existed are not lost, for there is no logger to lose
 * them to. The syslog(3) connection of the program is never touched.
 */
void LogReport(const T_ErrMsg &m, const ReportTime &when);

/*
 * Whether the log socket that the settings name can be reached now, tried with a socket
 * of its own that it closes again: 0 (with *stream telling a stream socket, a syslog
 * daemon's) or the errno of the failure (ENOENT: no socket there; ECONNREFUSED: nobody
 * listens). For TarvikCheck.
 */
int ProbeLogger(bool *stream);

} // namespace tarvik

#endif
