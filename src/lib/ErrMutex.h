/*
 * ErrMutex.h - everything the library shares across the threads of a process: its locks,
 * what each guards, the order in which they nest, and the fork handlers (internal to the
 * library; ErrMutex.cpp holds them all).
 *
 * The locks, and what each guards:
 *   library lock    (ErrMutexLock)      the loading of the configuration, the setting and
 *                                       reading of the application's identity, and the
 *                                       setting of the logger flag
 *   index lock      (LockIndexTable)    the table of catalogue indexes (CatalogueIndex.cpp)
 *   logger lock     (LockLoggerSocket)  the logger's socket (Logger.cpp)
 *   settings lock   (LockSettings)      the program's default configuration directory
 *                                       (Settings.cpp)
 * and, outside the library, standard output's stream lock, which every write of a report
 * or a diagnostic takes (Output.cpp).
 *
 * Nesting: a load of the configuration, under the library lock, takes the settings lock
 * to copy the default directory, and the stream lock when it prints a diagnostic; no
 * other lock is taken while one is held. The index, logger and settings locks are
 * leaves, held around a few instructions or a system call that returns at once; no call
 * waits for anything while holding one. So no two threads can wait for each other.
 *
 * Once-controls: the library lock's creation (CreateLibraryLock), which registers the
 * fork handlers (ErrMutexCreate); the settings read once per process (Settings.cpp).
 *
 * fork: the child of a multithreaded process has only the thread that called fork, so a
 * lock held by any other thread at that moment would stay held in the child for ever.
 * One set of handlers takes the four locks, in their nesting order, before fork and releases them on both sides
 * after it, so that the child starts with all of them free. When the handlers cannot be
 * registered (no memory), the library says so once; the index is then never used, and
 * the library lock and the logger's lock are left as they are across fork.
 */
#ifndef TARVIK_ERRMUTEX_H
#define TARVIK_ERRMUTEX_H

namespace tarvik
{

/* Runs ErrMutexCreate once per process (the library's once-control "once"). Every entry
   point calls it before it takes the library lock. */
void CreateLibraryLock();

/* Whether the fork handlers are in place; registers them first if no call has yet. */
bool ForkHandlersInPlace();

void LockIndexTable();
void UnlockIndexTable();

void LockLoggerSocket();
void UnlockLoggerSocket();

void LockSettings();
void UnlockSettings();

} // namespace tarvik

#endif
