/*
 * Settings - the environment variables of the library, read here and nowhere else.
 */
#include "Settings.h"

#include "Diagnostic.h"
#include "ErrMutex.h"
#include "TextScan.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace tarvik
{
namespace
{

constexpr char kDefaultLogSocket[] = "/dev/log";

pthread_once_t OutputOnce = PTHREAD_ONCE_INIT;
OutputForm Output; /* written once, by ReadOutputForm */

char DefaultConfigDir[kPathMax + 1]; /* under the settings lock (ErrMutex.h) */

pthread_once_t LoggerOnce = PTHREAD_ONCE_INIT;
LoggerSettings Logger; /* written once, by ReadLogger */

void ReadOutputForm()
{
    const char *value = getenv("TARVIK_CFG_OUTPUT");
    if (value && strcmp(value, "json") == 0) {
        Output = OutputForm::Json;
        return;
    }
    Output = OutputForm::Frame;
    if (value && *value && strcmp(value, "frame") != 0)
        Diagnostic("Tarvik - ErrDispatch() : Valeur inconnue de TARVIK_CFG_OUTPUT (\"%.*s\") : "
                   "rapport encadre\n",
                   kShownTextMax, value);
}

LogFormat ReadLogFormat()
{
    const char *format = getenv("TARVIK_CFG_LOG_FORMAT");
    if (format && strcmp(format, "rfc5424") == 0)
        return LogFormat::Rfc5424;
    if (format && *format && strcmp(format, "rfc3164") != 0)
        Diagnostic("Tarvik - TarvikInit() : Valeur inconnue de TARVIK_CFG_LOG_FORMAT (\"%.*s\") : "
                   "rfc3164\n",
                   kShownTextMax, format);
    return LogFormat::Rfc3164;
}

int ReadLogWait()
{
    const char *wait = getenv("TARVIK_CFG_LOG_WAIT");
    if (!wait || !*wait)
        return kLoggerWaitMs;
    const std::size_t digits = strspn(wait, "0123456789");
    const int ms = digits == strlen(wait) && digits <= 5 ? atoi(wait) : -1;
    if (ms >= 0 && ms <= kLoggerMaxWaitMs)
        return ms;
    Diagnostic(
        "Tarvik - TarvikInit() : Valeur incorrecte de TARVIK_CFG_LOG_WAIT (\"%.*s\") : %d ms\n",
        kShownTextMax, wait, kLoggerWaitMs);
    return kLoggerWaitMs;
}

/* Sets the socket's address; leaves it unusable after a diagnostic when it is too long. */
void ReadLogSocket(LoggerSettings &s)
{
    const char *path = getenv("TARVIK_CFG_LOG_SOCKET");
    if (!path || !*path)
        path = kDefaultLogSocket;
    const std::size_t length = strlen(path);
    if (length >= sizeof s.address.sun_path) {
        Diagnostic("Tarvik - TarvikInit() : TARVIK_CFG_LOG_SOCKET trop long (%zu caracteres au "
                   "plus) : rien ne sera envoye au journal systeme\n",
                   sizeof s.address.sun_path - 1);
        return;
    }
    s.address.sun_family = AF_UNIX;
    memcpy(s.address.sun_path, path, length + 1);
    s.addressLength = socklen_t(offsetof(sockaddr_un, sun_path) + length + 1);
}

void ReadLogger()
{
    Logger.format = ReadLogFormat();
    Logger.waitMs = ReadLogWait();
    ReadLogSocket(Logger);
}

} // namespace

ConfigVariables ReadConfigVariables()
{
    ConfigVariables vars = {getenv("TARVIK_CFG_DIR"), getenv("TARVIK_CFG_FILE"),
                            getenv("TARVIK_CFG_DIR_USER"), ""};
    LockSettings();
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

OutputForm ReportOutputForm()
{
    pthread_once(&OutputOnce, ReadOutputForm);
    return Output;
}

const LoggerSettings &ReadLoggerSettings()
{
    pthread_once(&LoggerOnce, ReadLogger);
    return Logger;
}

} // namespace tarvik
