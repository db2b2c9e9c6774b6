/*
 * ErrMutex - the library's process-wide locks and their fork handlers (ErrMutex.h tells
 * what each lock guards and how they nest).
 *
 * Every lock is a default mutex, initialised statically, so it exists before any call
 * and its creation cannot fail. Locking and unlocking a default mutex fail only when it
 * is misused (locked twice by one thread, or unlocked by a thread that does not hold it,
 * which the library never does) or, on systems that allocate a mutex on its first use,
 * when no memory is left; callers could do nothing about either, so the results are not
 * examined. The locks live until the process ends.
 */
#include "ErrMutex.h"

#include "Diagnostic.h"
#include "tarvik.h"

#include <pthread.h>

namespace
{

/* A lock on a cache line of its own: threads that take one do not slow the others. */
struct alignas(64) LineLock {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

LineLock LibraryLock;
LineLock IndexLock;
LineLock FolderLock;
LineLock LoggerLock;
LineLock SettingsLock;
LineLock NameLock;
LineLock RateLock;
LineLock OutputLock;

pthread_once_t once = PTHREAD_ONCE_INIT; /* creates the library lock */
pthread_once_t ForkHandlersOnce = PTHREAD_ONCE_INIT;
bool ForkSafe; /* the fork handlers are in place; written once, under ForkHandlersOnce */

void LockAllForFork()
{
    pthread_mutex_lock(&LoggerLock.mutex);
    pthread_mutex_lock(&LibraryLock.mutex);
    pthread_mutex_lock(&SettingsLock.mutex);
    pthread_mutex_lock(&IndexLock.mutex);
    pthread_mutex_lock(&FolderLock.mutex);
    pthread_mutex_lock(&NameLock.mutex);
    pthread_mutex_lock(&RateLock.mutex);
}

void UnlockAllAfterFork()
{
    pthread_mutex_unlock(&RateLock.mutex);
    pthread_mutex_unlock(&NameLock.mutex);
    pthread_mutex_unlock(&FolderLock.mutex);
    pthread_mutex_unlock(&IndexLock.mutex);
    pthread_mutex_unlock(&SettingsLock.mutex);
    pthread_mutex_unlock(&LibraryLock.mutex);
    pthread_mutex_unlock(&LoggerLock.mutex);
}

/* In the child: the locks taken before fork released, the output lock made anew. */
void ResetInChild()
{
    UnlockAllAfterFork();
    pthread_mutex_init(&OutputLock.mutex, nullptr);
}

void RegisterForkHandlers()
{
    /* pthread_atfork fails only for want of memory. */
    ForkSafe = pthread_atfork(LockAllForFork, UnlockAllAfterFork, ResetInChild) == 0;
    if (!ForkSafe)
        tarvik::Diagnostic("Tarvik - ErrMutexCreate() : Memoire insuffisante\n");
}

} // namespace

/*
 * Registers the fork handlers, once per process however often it is called: a program
 * may call it itself, and handlers registered twice would have fork take the locks twice
 * and hang.
 */
void ErrMutexCreate(void)
{
    pthread_once(&ForkHandlersOnce, RegisterForkHandlers);
}

void ErrMutexLock(void)
{
    pthread_mutex_lock(&LibraryLock.mutex);
}

void ErrMutexUnlock(void)
{
    pthread_mutex_unlock(&LibraryLock.mutex);
}

namespace tarvik
{

void CreateLibraryLock()
{
    pthread_once(&once, ErrMutexCreate);
}

bool ForkHandlersInPlace()
{
    ErrMutexCreate();
    return ForkSafe;
}

void LockIndexTable()
{
    pthread_mutex_lock(&IndexLock.mutex);
}

void UnlockIndexTable()
{
    pthread_mutex_unlock(&IndexLock.mutex);
}

void LockFolderTable()
{
    pthread_mutex_lock(&FolderLock.mutex);
}

void UnlockFolderTable()
{
    pthread_mutex_unlock(&FolderLock.mutex);
}

void LockLoggerSocket()
{
    pthread_mutex_lock(&LoggerLock.mutex);
}

void UnlockLoggerSocket()
{
    pthread_mutex_unlock(&LoggerLock.mutex);
}

void LockSettings()
{
    pthread_mutex_lock(&SettingsLock.mutex);
}

void UnlockSettings()
{
    pthread_mutex_unlock(&SettingsLock.mutex);
}

void LockShownName()
{
    pthread_mutex_lock(&NameLock.mutex);
}

void UnlockShownName()
{
    pthread_mutex_unlock(&NameLock.mutex);
}

void LockRateTable()
{
    pthread_mutex_lock(&RateLock.mutex);
}

void UnlockRateTable()
{
    pthread_mutex_unlock(&RateLock.mutex);
}

void LockOutputDescriptor()
{
    pthread_mutex_lock(&OutputLock.mutex);
}

void UnlockOutputDescriptor()
{
    pthread_mutex_unlock(&OutputLock.mutex);
}

} // namespace tarvik
