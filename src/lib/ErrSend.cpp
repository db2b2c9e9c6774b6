/*
 * ErrSend - the library's entry points: TarvikInit, ErrSend, ErrGet and ErrGetLang.
 *
 * ErrSend and ErrGet take the library lock only to load the configuration on first use
 * and to copy the application's code and name, TarvikInit only to name the application,
 * load the configuration on first use and set the logger flag; the lookup (Lookup.cpp)
 * and the report (ErrDispatch.cpp) run unlocked, on a message record private to the
 * call. No call is a cancellation point, and none changes errno (CallGuard.h).
 */
#include "tarvik.h"

#include "CallGuard.h"
#include "Catalogue.h"
#include "Diagnostic.h"
#include "ErrDispatch.h"
#include "ErrMutex.h"
#include "Logger.h"
#include "Lookup.h"
#include "RateLimit.h"
#include "ReportText.h"
#include "Settings.h"
#include "TextScan.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <type_traits>
#include <unistd.h>

namespace
{

using tarvik::CallGuard;
using tarvik::CopyBounded;
using tarvik::Diagnostic;
using tarvik::LookupEnd;
using tarvik::LookupOutcome;

/* The longest host name that the system allows; where it names no limit, POSIX's least. */
#if defined(HOST_NAME_MAX)
constexpr std::size_t kHostNameMax = HOST_NAME_MAX;
#else
constexpr std::size_t kHostNameMax = _POSIX_HOST_NAME_MAX;
#endif

/*
 * What a call reads with: the catalogue reader's buffer, which every read fills before it
 * is looked at, and ErrGetLang's languages, counted from none; so it is left as the heap
 * gives it.
 */
struct CallBuffers {
    tarvik::ReadBuffer read;
    tarvik::LanguageList languages;
};

/*
 * Everything that one ErrSend or ErrGet call works on, allocated as the call begins: the
 * message record, whose Source, ExtraInfo and (for code -1) Body keep the caller's texts
 * and the errno text from the start, zero-filled as the report wants its unused fields;
 * and the call's buffers. Nothing large is left on the stack, so the calls run on the
 * smallest threads.
 */
struct CallSpace {
    T_ErrMsg rec;
    tarvik::ReportTime when; /* the moment that rec.Date shows */
    CallBuffers *buffers;
};

struct FreeDeleter {
    void operator()(CallSpace *p) const
    {
        std::free(p->buffers);
        std::free(p);
    }
};
using Space = std::unique_ptr<CallSpace, FreeDeleter>;

/* What an entry point reads under the lock. */
struct LoadedState {
    const T_ClassInfo *table; /* head of the class table, NULL when none could be loaded */
    int AppCode;
    char AppName[40];
};

/* strerror_r comes in two flavours: one returns the text, the other fills the buffer. */
[[maybe_unused]] const char *ErrorText(const char *text, int, char *, std::size_t)
{
    return text;
}
[[maybe_unused]] const char *ErrorText(int failed, int err, char *buf, std::size_t size)
{
    if (failed)
        snprintf(buf, size, "Unknown error %d", err);
    return buf;
}

/* Writes the text of the errno value err into out, at most 1023 characters, one newline dropped. */
void ErrnoText(int err, char (&out)[1024])
{
    const char *text = ErrorText(strerror_r(err, out, sizeof out), err, out, sizeof out);
    if (text != out)
        CopyBounded(out, text);
    const std::size_t n = strlen(out);
    if (n > 0 && out[n - 1] == '\n')
        out[n - 1] = '\0';
}

/*
 * Allocates the call's space, with the text of callerErrno in the record's Body when the
 * code is -1. NULL when no memory is left: the call says so only after its check of the
 * class table, in the order of CanGoOn.
 */
Space NewSpace(int ErrCode, int callerErrno)
{
    Space space(static_cast<CallSpace *>(std::calloc(1, sizeof(CallSpace))));
    if (!space)
        return space;
    space->buffers = static_cast<CallBuffers *>(std::malloc(sizeof(CallBuffers)));
    if (!space->buffers)
        return nullptr;
    space->buffers->languages.count = 0;
    if (ErrCode == TARVIK_SYSTEM_ERROR)
        ErrnoText(callerErrno, space->rec.Body);
    return space;
}

/*
 * Creates the library lock once, loads the configuration if no class table exists yet,
 * and copies the application's identity; the lock is held for exactly that stretch.
 */
LoadedState ReadLoadedState()
{
    LoadedState id;
    tarvik::CreateLibraryLock();
    ErrMutexLock();
    if (!ErrCfgGet())
        ErrCfgInit();
    id.table = ErrCfgGet();
    id.AppCode = GetTarvikApplicationCode();
    CopyBounded(id.AppName, GetTarvikApplicationName());
    tarvik::ShowApplicationName(id.AppName);
    ErrMutexUnlock();
    return id;
}

/*
 * Whether an entry point can go on: a class table was loaded and its space allocated.
 * Otherwise prints why (the table is checked first) and returns false.
 */
bool CanGoOn(const char *func, const LoadedState &id, const Space &space)
{
    if (!id.table)
        Diagnostic("Tarvik - %s() : Probleme a l'init de la config du package Tarvik\n", func);
    else if (!space)
        Diagnostic("Tarvik - %s() : Memoire insuffisante\n", func);
    return id.table && space;
}

/* A thread identifier as a 32-bit number: the low bits of its value. */
template <typename ThreadId>
unsigned LowBits(ThreadId id)
{
    if constexpr (std::is_integral_v<ThreadId>) {
        return unsigned(id);
    } else if constexpr (std::is_pointer_v<ThreadId>) {
        return unsigned(reinterpret_cast<std::uintptr_t>(id));
    } else { /* a structure, on a few systems: its first bytes */
        unsigned number = 0;
        memcpy(&number, &id, std::min(sizeof number, sizeof id));
        return number;
    }
}

/* Stamps the record with the identity, date, process, thread and code. */
void Stamp(CallSpace &space, const LoadedState &id, int ErrCode)
{
    T_ErrMsg &rec = space.rec;
    rec.ApplicationCode = id.AppCode;
    CopyBounded(rec.ApplicationName, id.AppName);
    space.when = tarvik::ErrDate(rec.Date);
    rec.ErrCode = ErrCode;
    rec.ProcessId = int(getpid());
    rec.ThreadId = LowBits(pthread_self());
}

/*
 * Queries the host name into a buffer of the longest name that the system allows and
 * keeps its first 39 characters in rec.CpuName; false after a diagnostic when the query
 * itself fails.
 */
bool QueryHostName(const char *func, T_ErrMsg &rec)
{
    char name[kHostNameMax + 1];
    const bool ok = gethostname(name, sizeof name) == 0;
    name[sizeof name - 1] = '\0'; /* a failed query may leave it unterminated */
    CopyBounded(rec.CpuName, name);
    if (!ok)
        Diagnostic("Tarvik - %s() : gethostname() fails !\n", func);
    return ok;
}

constexpr bool IsPackageChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

/*
 * Takes the calling package from the head of rec.Source: a name of letters, digits, '_'
 * and '.' followed by optional spaces and a '-', upper-cased; empty otherwise.
 */
void SetCallingPackage(T_ErrMsg &rec)
{
    char *pkg = rec.CallingPackage;
    CopyBounded(rec.CallingPackage, rec.Source);
    char *s1 = pkg;
    for (; IsPackageChar(*s1); ++s1)
        *s1 = tarvik::UpperAscii(*s1);
    const char *s2 = s1;
    while (*s2 == ' ')
        ++s2;
    if (*s2 == '-')
        *s1 = '\0';
    else
        memset(pkg, 0, sizeof rec.CallingPackage);
}

/*
 * Fills the record's Body with the text of its ErrCode (for -1 it holds the errno text
 * already) in the first of languages that has it, else from the default catalogue, and
 * its ErrClass and ClassPackage from the class table, printing the diagnostic of a
 * default catalogue that cannot be read. Returns where the lookup ended.
 */
LookupEnd FindText(const char *func, const T_ClassInfo *table,
                   const tarvik::LanguageList &languages, CallSpace &space)
{
    T_ErrMsg &rec = space.rec;
    const LookupOutcome out =
        tarvik::LookupCode(table, rec.ErrCode, languages, rec.Body, space.buffers->read);
    rec.ErrClass = out.errClass;
    if (out.entry && out.end != LookupEnd::NoClass)
        CopyBounded(rec.ClassPackage, out.entry->PkgName);
    const char *path = out.entry ? out.entry->FilePath : "";
    switch (out.end) {
    case LookupEnd::CannotOpen:
        Diagnostic("Tarvik - %s() : Impossible d'ouvrir le fichier \"%s\"\n", func, path);
        break;
    case LookupEnd::Unreadable:
    case LookupEnd::Empty:
        Diagnostic("Tarvik - %s() : %s : fichier vide\n", func, path);
        break;
    case LookupEnd::BadHeader:
        Diagnostic("Tarvik - %s() : %s : format incorrect\n", func, path);
        break;
    case LookupEnd::ReadError:
        Diagnostic("Tarvik - %s() : %s : erreur de lecture\n", func, path);
        break;
    case LookupEnd::SystemError:
    case LookupEnd::NoClass:
    case LookupEnd::NoEntry:
    case LookupEnd::Found:
        break;
    }
    return out.end;
}

/* Whether the lookup failed: the catalogue could not be read or is not the class's. */
constexpr bool Failed(LookupEnd end)
{
    return end == LookupEnd::CannotOpen || end == LookupEnd::Unreadable ||
           end == LookupEnd::Empty || end == LookupEnd::BadHeader || end == LookupEnd::ReadError;
}

} // namespace

int TarvikInit(const char *AppName, int Send)
{
    const CallGuard guard;
    tarvik::CreateLibraryLock();
    ErrMutexLock();
    if (!ErrCfgGet()) {
        /* The name first: the configuration picks the application's code by it. */
        SetTarvikApplicationName(AppName);
        tarvik::ShowApplicationName(GetTarvikApplicationName());
        ErrCfgInit();
    }
    tarvik::SetSendToLogger(Send);
    ErrMutexUnlock();
    /* After the library lock: no lock of the library is taken under it (ErrMutex.h). */
    if (Send != 0)
        tarvik::StartLogger();
    return 0;
}

int ErrSend(int ErrCode, int ErrType, const char *Source, const char *ExtraInfo)
{
    const CallGuard guard;
    /* The caller's texts and the errno text first, before anything can change them. */
    const Space space = NewSpace(ErrCode, guard.CallerErrno());
    if (space) {
        CopyBounded(space->rec.Source, Source);
        CopyBounded(space->rec.ExtraInfo, ExtraInfo);
    }
    const LoadedState id = ReadLoadedState();
    if (!CanGoOn("ErrSend", id, space))
        return -1;
    if (tarvik::HoldBack(ErrCode, ErrType))
        return 0; /* TARVIK_CFG_RATE_LIMIT: neither printed nor logged */
    T_ErrMsg &rec = space->rec;
    Stamp(*space, id, ErrCode);
    rec.ErrType = ErrType;
    SetCallingPackage(rec);
    int ReturnCode = 0;
    if (!QueryHostName("ErrSend", rec))
        ReturnCode = -1;
    if (Failed(FindText("ErrSend", id.table, tarvik::ReadLanguageSettings().list, *space)))
        ReturnCode = -1;
    if (tarvik::ErrDispatch(&rec, space->when) == tarvik::Dispatch::NotWritten)
        ReturnCode = -1;
    return ReturnCode;
}

namespace
{

/*
 * ErrGet and ErrGetLang: the text of ErrCode in the first of languages that has it (NULL:
 * the process's), else from the default catalogue, copied into Buffer.
 */
int GetText(const char *func, int ErrCode, const char *languages, char *Buffer, int BufSize)
{
    const CallGuard guard;
    if (Buffer && BufSize < 1) {
        Diagnostic("Tarvik - %s() : Taille du buffer incorrecte (%d)\n", func, BufSize);
        return -1;
    }
    if (Buffer)
        memset(Buffer, 0, std::size_t(BufSize));
    const Space space = NewSpace(ErrCode, guard.CallerErrno());
    const LoadedState id = ReadLoadedState();
    if (!CanGoOn(func, id, space))
        return -1;
    T_ErrMsg &rec = space->rec;
    rec.ErrCode = ErrCode; /* the text is all ErrGet gives: no date, process or thread */
    if (languages)
        tarvik::AddLanguages(space->buffers->languages, languages);
    int ReturnCode = 0;
    if (!QueryHostName(func, rec))
        ReturnCode = -1;
    const LookupEnd end = FindText(
        func, id.table, languages ? space->buffers->languages : tarvik::ReadLanguageSettings().list,
        *space);
    if (end == LookupEnd::NoClass)
        snprintf(rec.Body, sizeof rec.Body, "Unknown class number %d in error code $%x\n",
                 rec.ErrClass, unsigned(ErrCode));
    else if (end == LookupEnd::NoEntry)
        snprintf(rec.Body, sizeof rec.Body, "Unknown error number $%x in class %s\n",
                 unsigned(ErrCode), rec.ClassPackage);
    else if (Failed(end))
        ReturnCode = -1;
    if (Buffer)
        CopyBounded(Buffer, std::size_t(BufSize), rec.Body);
    return ReturnCode;
}

} // namespace

int ErrGet(int ErrCode, char *Buffer, int BufSize)
{
    return GetText("ErrGet", ErrCode, nullptr, Buffer, BufSize);
}

int ErrGetLang(int ErrCode, const char *Languages, char *Buffer, int BufSize)
{
    return GetText("ErrGetLang", ErrCode, Languages ? Languages : "", Buffer, BufSize);
}
