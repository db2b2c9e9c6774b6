/*
 * Settings - the environment variables of the library, read here and nowhere else.
 */
#include "Settings.h"

#include "Diagnostic.h"
#include "ErrMutex.h"
#include "TextScan.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <syslog.h>

namespace tarvik
{
namespace
{

// Default socket addresses, used when TARVIK_CFG_LOG_SOCKET is unset or empty: the journal's for
// the journal format, the syslog one otherwise.
constexpr char kSyslogSocket[] = "/dev/log";
constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

/* Whether text is word, ASCII letters compared without regard to case. */
bool IsKeyword(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (UpperAscii(text[i]) != UpperAscii(word[i]))
            return false;
    return true;
}

/* Reads a decimal number of digits alone, at most max; false for anything else. */
bool ReadNumber(std::string_view text, unsigned max, unsigned *value)
{
    // Nine digits at most keep n within 999999999, so the multiplication never overflows an
    // unsigned.
    if (text.empty() || text.size() > 9)
        return false;
    unsigned n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + unsigned(c - '0');
    }
    *value = n;
    // The value is stored even when it exceeds max; callers must go by the return value alone.
    return n <= max;
}

/*
 * The output's settings, and the diagnostics about them: formatted by the once-routine,
 * which cannot print (printing needs these very settings), and printed after it.
 */
pthread_once_t OutputOnce = PTHREAD_ONCE_INIT;
OutputSettings Output; /* written once, by ReadOutput */
constexpr int kOutputVariables = 3;
// One slot per output variable, since each of the three readers notes at most one problem.
char OutputNotes[kOutputVariables][512];
std::atomic<bool> OutputNotesPending{false};

/* Formats one diagnostic about the output's variables, to be printed after the read. */
__attribute__((format(printf, 1, 2))) void NoteOutput(const char *format, ...)
{
    // count is touched only inside the once-routine, so it needs no lock; a note beyond the three
    // slots is dropped.
    static int count;
    if (count == kOutputVariables)
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(OutputNotes[count++], sizeof OutputNotes[0], format, args);
    va_end(args);
    // Set after the text is written, so a thread that sees the flag sees the finished notes.
    OutputNotesPending.store(true);
}

OutputForm ReadOutputForm()
{
    const char *value = getenv("TARVIK_CFG_OUTPUT");
    // "json" in any case gives JSON; unset, empty or "frame" gives the framed form silently; any
    // other value is noted and falls back to the framed form.
    if (value && IsKeyword(value, "json"))
        return OutputForm::Json;
    if (value && *value && !IsKeyword(value, "frame"))
        NoteOutput("Tarvik - ErrDispatch() : Valeur inconnue de TARVIK_CFG_OUTPUT (\"%.*s\") : "
                   "rapport encadre\n",
                   kShownTextMax, value);
    return OutputForm::Frame;
}

/* Whether fd is open for writing. */
bool IsWritable(int fd)
{
    // F_GETFL fails on a descriptor that is not open, which counts as not writable.
    const int flags = fcntl(fd, F_GETFL);
#if defined(O_PATH)
    // A path-only descriptor cannot be written even though its access mode is not read-only.
    if (flags >= 0 && (flags & O_PATH))
        return false;
#endif
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

int ReadOutputFd()
{
    const char *value = getenv("TARVIK_CFG_OUTPUT_FD");
    if (!value || !*value)
        return kStandardOutput;
    unsigned fd;
    // For example "2" selects standard error's descriptor if it is open for writing; "abc", "-1"
    // or a closed descriptor is noted and standard output is used.
    if (ReadNumber(value, 999999999, &fd) && IsWritable(int(fd)))
        return int(fd);
    NoteOutput("Tarvik - ErrDispatch() : TARVIK_CFG_OUTPUT_FD (\"%.*s\") n'est pas un descripteur "
               "ouvert en ecriture : sortie standard\n",
               kShownTextMax, value);
    return kStandardOutput;
}

/* "BURST/SECONDS", each a number from 1 to its limit. */
RateLimit ReadRateLimit()
{
    const char *value = getenv("TARVIK_CFG_RATE_LIMIT");
    if (!value || !*value)
        return {};
    const std::string_view text = value;
    // "10/60" gives a burst of 10 per 60 seconds; "10", "/60", "0/60" or "10/0" is rejected with a
    // note and gives no limit, as a burst of 0 means none.
    const std::size_t slash = text.find('/');
    RateLimit rate;
    if (slash != std::string_view::npos && ReadNumber(Head(text, slash), kMaxBurst, &rate.burst) &&
        ReadNumber(Tail(text, slash + 1), kMaxRateSeconds, &rate.seconds) && rate.burst > 0 &&
        rate.seconds > 0)
        return rate;
    NoteOutput("Tarvik - ErrSend() : Valeur incorrecte de TARVIK_CFG_RATE_LIMIT (\"%.*s\") : pas "
               "de limite\n",
               kShownTextMax, value);
    return {};
}

void ReadOutput()
{
    Output.form = ReadOutputForm();
    Output.fd = ReadOutputFd();
    Output.rate = ReadRateLimit();
}

// Guarded because SetDefaultConfigDir may rewrite it at any time while ReadConfigVariables copies
// it.
char DefaultConfigDir[kPathMax + 1]; /* under the settings lock (ErrMutex.h) */

pthread_once_t LanguagesOnce = PTHREAD_ONCE_INIT;
LanguageSettings Languages; /* written once, by ReadLanguages */

void ReadLanguages()
{
    const LanguageChoice choice =
        ChooseLanguages({getenv("TARVIK_CFG_LANG"), getenv("LANGUAGE"), getenv("LC_ALL"),
                         getenv("LC_MESSAGES"), getenv("LANG")});
    Languages.list = choice.list;
    Languages.source = choice.source;
    CopyBounded(Languages.value, choice.value);
}

pthread_once_t LoggerOnce = PTHREAD_ONCE_INIT;
LoggerSettings Logger; /* written once, by ReadLogger */

LogFormat ReadLogFormat()
{
    const char *format = getenv("TARVIK_CFG_LOG_FORMAT");
    constexpr struct {
        const char *word;
        LogFormat format;
    } kFormats[] = {{"rfc3164", LogFormat::Rfc3164},
                    {"rfc5424", LogFormat::Rfc5424},
                    {"journal", LogFormat::Journal}};
    if (!format || !*format)
        return LogFormat::Rfc3164;
    for (const auto &f : kFormats)
        if (IsKeyword(format, f.word))
            return f.format;
    // The logger's readers may print directly: Diagnostic reads the output settings, which run in
    // a separate once-routine, whereas printing from within ReadOutput would re-enter its own
    // once.
    Diagnostic("Tarvik - TarvikInit() : Valeur inconnue de TARVIK_CFG_LOG_FORMAT (\"%.*s\") : "
               "rfc3164\n",
               kShownTextMax, format);
    return LogFormat::Rfc3164;
}

int ReadLogFacility()
{
    const char *value = getenv("TARVIK_CFG_LOG_FACILITY");
    constexpr struct {
        const char *word;
        int facility;
    } kFacilities[] = {{"user", LOG_USER},     {"daemon", LOG_DAEMON}, {"local0", LOG_LOCAL0},
                       {"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2}, {"local3", LOG_LOCAL3},
                       {"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6},
                       {"local7", LOG_LOCAL7}};
    if (!value || !*value)
        return LOG_USER;
    for (const auto &f : kFacilities)
        if (IsKeyword(value, f.word))
            return f.facility;
    Diagnostic("Tarvik - TarvikInit() : Valeur inconnue de TARVIK_CFG_LOG_FACILITY (\"%.*s\") : "
               "user\n",
               kShownTextMax, value);
    return LOG_USER;
}

int ReadLogWait()
{
    const char *wait = getenv("TARVIK_CFG_LOG_WAIT");
    if (!wait || !*wait)
        return kLoggerWaitMs;
    unsigned ms;
    // The length check caps the text at five characters before ReadNumber compares it with
    // kLoggerMaxWaitMs.
    if (strlen(wait) <= 5 && ReadNumber(wait, kLoggerMaxWaitMs, &ms))
        return int(ms);
    Diagnostic(
        "Tarvik - TarvikInit() : Valeur incorrecte de TARVIK_CFG_LOG_WAIT (\"%.*s\") : %d ms\n",
        kShownTextMax, wait, kLoggerWaitMs);
    return kLoggerWaitMs;
}

/*
 * Sets the socket's address, the variable's or the format's default; leaves it unusable
 * after a diagnostic when it is too long.
 */
void ReadLogSocket(LoggerSettings &s)
{
    const char *path = getenv("TARVIK_CFG_LOG_SOCKET");
    // named tells whether the address came from the variable rather than from a default.
    s.named = path && *path;
    if (!s.named)
        path = s.format == LogFormat::Journal ? kJournalSocket : kSyslogSocket;
    const std::size_t length = strlen(path);
    // sun_path must hold the path and its NUL; when it cannot, the family is left unset and the
    // address stays unusable.
    if (length >= sizeof s.address.sun_path) {
        Diagnostic("Tarvik - TarvikInit() : TARVIK_CFG_LOG_SOCKET trop long (%zu caracteres au "
                   "plus) : rien ne sera envoye au journal systeme\n",
                   sizeof s.address.sun_path - 1);
        return;
    }
    s.address.sun_family = AF_UNIX;
    memcpy(s.address.sun_path, path, length + 1);
    // The length covers the address family field, the path and its terminating NUL.
    s.addressLength = socklen_t(offsetof(sockaddr_un, sun_path) + length + 1);
}

void ReadLogger()
{
    Logger.format = ReadLogFormat();
    Logger.facility = ReadLogFacility();
    Logger.waitMs = ReadLogWait();
    ReadLogSocket(Logger);
}

} // namespace

ConfigVariables ReadConfigVariables()
{
    ConfigVariables vars = {getenv("TARVIK_CFG_DIR"), getenv("TARVIK_CFG_FILE"),
                            getenv("TARVIK_CFG_DIR_USER"), ""};
    LockSettings();
    // The default directory is copied under the lock so a concurrent SetDefaultConfigDir cannot
    // leave a half-written path; the getenv pointers are returned as they are.
    memcpy(vars.defaultDir, DefaultConfigDir, sizeof vars.defaultDir);
    UnlockSettings();
    return vars;
}

void SetDefaultConfigDir(const char *dir)
{
    LockSettings();
    CopyBounded(DefaultConfigDir, dir);
    UnlockSettings();
}

const LanguageSettings &ReadLanguageSettings()
{
    pthread_once(&LanguagesOnce, ReadLanguages);
    return Languages;
}

const OutputSettings &ReadOutputSettings()
{
    pthread_once(&OutputOnce, ReadOutput);
    // The exchange lets exactly one caller print the pending notes, after the once-routine has
    // finished, since Diagnostic itself needs these settings.
    if (OutputNotesPending.exchange(false))
        for (const char *note : OutputNotes)
            if (*note)
                Diagnostic("%s", note);
    return Output;
}

const LoggerSettings &ReadLoggerSettings()
{
    pthread_once(&LoggerOnce, ReadLogger);
    return Logger;
}

} // namespace tarvik
