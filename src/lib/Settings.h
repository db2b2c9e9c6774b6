/*
 * Settings.h - the library's settings: every TARVIK_CFG_* environment variable it reads,
 * read in Settings.cpp alone, each at one moment (internal to the library).
 *
 *   TARVIK_CFG_DIR, TARVIK_CFG_FILE,   where the configuration files lie: read by every
 *   TARVIK_CFG_DIR_USER                load of the configuration (ErrCfgInit), with the
 *                                      program's default directory in place of an unset
 *                                      TARVIK_CFG_DIR (SetTarvikDefaultConfigDir)
 *   TARVIK_CFG_OUTPUT,                 the form of reports and diagnostics, the descriptor
 *   TARVIK_CFG_OUTPUT_FD,              they are written to, and the per-code rate limit:
 *   TARVIK_CFG_RATE_LIMIT              read once, together, by the first report or
 *                                      diagnostic
 *   TARVIK_CFG_LOG_FORMAT,             the logger's record format, facility, socket and
 *   TARVIK_CFG_LOG_FACILITY,           longest wait: read once, by the first TarvikInit
 *   TARVIK_CFG_LOG_SOCKET,             whose logger flag is set (or the first record
 *   TARVIK_CFG_LOG_WAIT                logged)
 *   TARVIK_CFG_LANG, and the locale's  the languages of the texts, tried before the
 *   LANGUAGE, LC_ALL, LC_MESSAGES,     default catalogues (Language.h): read once, by
 *   LANG                               the first load of the configuration
 *
 * Keywords are matched without regard to case. A value that cannot be used gives one
 * diagnostic, when it is read, and the default. tarvik(3) lists them under ENVIRONMENT.
 */
#ifndef TARVIK_SETTINGS_H
#define TARVIK_SETTINGS_H

#include "Language.h"

#include <cstddef>
#include <sys/socket.h>
#include <sys/un.h>

namespace tarvik
{

/* The names of the variables above: any other TARVIK_CFG_* name is one the library never
   reads (TarvikCheck warns of it, likely a misspelling). */
constexpr const char *kVariableNames[] = {"TARVIK_CFG_DIR",        "TARVIK_CFG_FILE",
                                          "TARVIK_CFG_DIR_USER",   "TARVIK_CFG_OUTPUT",
                                          "TARVIK_CFG_OUTPUT_FD",  "TARVIK_CFG_RATE_LIMIT",
                                          "TARVIK_CFG_LOG_FORMAT", "TARVIK_CFG_LOG_FACILITY",
                                          "TARVIK_CFG_LOG_SOCKET", "TARVIK_CFG_LOG_WAIT",
                                          "TARVIK_CFG_LANG"};

constexpr std::size_t kPathMax = 255; /* characters of a path, terminator excluded */

/* The configuration's variables as they are now; NULL for a variable that is unset. */
struct ConfigVariables {
    const char *dir;               /* TARVIK_CFG_DIR */
    const char *file;              /* TARVIK_CFG_FILE */
    const char *userDir;           /* TARVIK_CFG_DIR_USER */
    char defaultDir[kPathMax + 1]; /* the program's default directory, empty when none */
};

ConfigVariables ReadConfigVariables();

/* Keeps the first 255 characters of dir as the program's default directory (NULL: none).
   Any thread may call it at any time. */
void SetDefaultConfigDir(const char *dir);

/* The languages of the texts, and the variable that chose them. */
struct LanguageSettings {
    LanguageList list;
    LanguageSource source = LanguageSource::None;
    char value[kPathMax + 1] = ""; /* that variable's value, cut to 255 bytes */
};

/* The language variables, read once, by the first call (ErrCfgInit makes it its first
   load's). */
const LanguageSettings &ReadLanguageSettings();

/* The form of reports and diagnostics. */
enum class OutputForm {
    Frame, /* unset, empty or "frame": the framed report, plain diagnostic lines */
    Json,  /* "json": one JSON object per line, reports and diagnostics alike */
};

/* What the output descriptor is when TARVIK_CFG_OUTPUT_FD is unset: the stdout stream's. */
inline constexpr int kStandardOutput = -1;

/* At most burst reports of one code within seconds; burst 0: no limit. */
struct RateLimit {
    unsigned burst = 0;
    unsigned seconds = 0;
};

/* The largest burst and window that TARVIK_CFG_RATE_LIMIT takes. */
inline constexpr unsigned kMaxBurst = 1000000;
inline constexpr unsigned kMaxRateSeconds = 86400;

struct OutputSettings {
    OutputForm form = OutputForm::Frame; /* TARVIK_CFG_OUTPUT */
    int fd = kStandardOutput;            /* TARVIK_CFG_OUTPUT_FD: a descriptor open for writing */
    RateLimit rate;                      /* TARVIK_CFG_RATE_LIMIT: "BURST/SECONDS" */
};

/*
 * The output's variables, read by the first call; a value that cannot be used is told
 * once, after all three are read, through the output as they make it.
 */
const OutputSettings &ReadOutputSettings();

enum class LogFormat {
    Rfc3164, /* "<PRI>Mmm dd hh:mm:ss IDENT[PID]: message", the local socket's own form */
    Rfc5424, /* "<PRI>1 date host IDENT PID MSGID [tarvik@32473 ...] body", with fields */
    Journal, /* the journal's native protocol: one FIELD=value per line */
};

/* The longest that a record waits for room in the socket's queue, and its limit. */
inline constexpr int kLoggerWaitMs = 100;
inline constexpr int kLoggerMaxWaitMs = 10000;

struct LoggerSettings {
    LogFormat format =
        LogFormat::Rfc3164;      /* TARVIK_CFG_LOG_FORMAT: "rfc3164", "rfc5424", "journal" */
    int facility = 1 << 3;       /* TARVIK_CFG_LOG_FACILITY: LOG_USER by default */
    int waitMs = kLoggerWaitMs;  /* TARVIK_CFG_LOG_WAIT: 0 to kLoggerMaxWaitMs */
    sockaddr_un address = {};    /* TARVIK_CFG_LOG_SOCKET, or the format's default */
    socklen_t addressLength = 0; /* 0: the path is too long, nothing is sent */
    bool named = false;          /* the path came from TARVIK_CFG_LOG_SOCKET */
};

/* The logger's variables, read by the first call. */
const LoggerSettings &ReadLoggerSettings();

} // namespace tarvik

#endif
