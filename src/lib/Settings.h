/*
 * Settings.h - the library's settings: every TARVIK_CFG_* environment variable it reads,
 * read in Settings.cpp alone, each at one moment (internal to the library).
 *
 *   TARVIK_CFG_DIR, TARVIK_CFG_FILE,   where the configuration files lie: read by every
 *   TARVIK_CFG_DIR_USER                load of the configuration (ErrCfgInit), with the
 *                                      program's default directory in place of an unset
 *                                      TARVIK_CFG_DIR (SetTarvikDefaultConfigDir)
 *   TARVIK_CFG_OUTPUT                  the report's form: read once, by the first report
 *   TARVIK_CFG_LOG_FORMAT,             the logger's record format, socket and longest
 *   TARVIK_CFG_LOG_SOCKET,             wait: read once, by the first TarvikInit whose
 *   TARVIK_CFG_LOG_WAIT                logger flag is set (or the first record logged)
 *
 * A value that cannot be used gives one diagnostic, when it is read, and the default.
 * tarvik(3) lists them under ENVIRONMENT.
 */
#ifndef TARVIK_SETTINGS_H
#define TARVIK_SETTINGS_H

#include <cstddef>
#include <sys/socket.h>
#include <sys/un.h>

namespace tarvik
{

constexpr std::size_t kPathMax = 255; /* characters of a path, terminator excluded */

/* The configuration's variables as they are now; NULL for a variable that is unset. */
struct ConfigVariables {
    const char *dir;                 /* TARVIK_CFG_DIR */
    const char *file;                /* TARVIK_CFG_FILE */
    const char *userDir;             /* TARVIK_CFG_DIR_USER */
    char defaultDir[kPathMax + 1];   /* the program's default directory, empty when none */
};

ConfigVariables ReadConfigVariables();

/* Keeps the first 255 characters of dir as the program's default directory (NULL: none).
   Any thread may call it at any time. */
void SetDefaultConfigDir(const char *dir);

/* The form of reports on standard output. */
enum class OutputForm {
    Frame, /* unset, empty or "frame": the framed report */
    Json,  /* "json": one JSON object per line */
};

/* TARVIK_CFG_OUTPUT, read by the first call. */
OutputForm ReportOutputForm();

enum class LogFormat {
    Rfc3164, /* "<PRI>Mmm dd hh:mm:ss IDENT[PID]: message", the local socket's own form */
    Rfc5424, /* "<PRI>1 date host IDENT PID MSGID [tarvik@32473 ...] body", with fields */
};

/* The longest that a record waits for room in the socket's queue, and its limit. */
inline constexpr int kLoggerWaitMs = 100;
inline constexpr int kLoggerMaxWaitMs = 10000;

struct LoggerSettings {
    LogFormat format = LogFormat::Rfc3164; /* TARVIK_CFG_LOG_FORMAT: "rfc3164" or "rfc5424" */
    int waitMs = kLoggerWaitMs;            /* TARVIK_CFG_LOG_WAIT: 0 to kLoggerMaxWaitMs */
    sockaddr_un address = {};              /* TARVIK_CFG_LOG_SOCKET, "/dev/log" by default */
    socklen_t addressLength = 0;           /* 0: the path is too long, nothing is sent */
};

/* The logger's variables, read by the first call. */
const LoggerSettings &ReadLoggerSettings();

} // namespace tarvik

#endif
