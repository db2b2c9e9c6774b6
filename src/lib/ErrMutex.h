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
 *   folder lock     (LockFolderTable)   the table of the language folders that catalogue
 *                                       directories hold (LanguageFolders.cpp)
 *   logger lock     (LockLoggerSocket)  the logger's socket (Logger.cpp)
 *   settings lock   (LockSettings)      the program's default configuration directory
 *                                       (Settings.cpp)
 *   name lock       (LockShownName)     the copy of the application's name that JSON
 *                                       diagnostics show, written under the library
 *                                       lock too (ErrDispatch.cpp)
 *   rate lock       (LockRateTable)     the per-code counts of the rate limit (RateLimit.cpp)
 *   output lock     (LockOutputDescriptor)  the writes to an output descriptor that no
 *                                       stream of the C library stands for (Output.cpp)
 * and, outside the library, the stream lock of standard output (or of standard error),
 * which every write of a report or a diagnostic to that stream's descriptor takes
 * (Output.cpp).
 *
 * Nesting: a lock is taken while another is held only under the library lock, when a
 * load of the configuration copies the default directory (the settings lock) or prints a
 * diagnostic (the stream or output lock, and for a JSON diagnostic the name lock before
 * them), and when an entry point shows a new name (the name lock). The index, folder,
 * logger, settings, name and rate locks are leaves, held around a few instructions or a system
 * call that returns at once; no call waits for anything while holding one. The stream
 * and output locks are held while a write waits for a full descriptor; no lock is taken
 * under them. So no two threads can wait for each other.
 *
 * Once-controls: the library lock's creation (CreateLibraryLock), which registers the
 * fork handlers (ErrMutexCreate); the settings read once per process (Settings.cpp).
 *
 * fork: the child of a multithreaded process has only the thread that called fork, so a
 * lock held by any other thread at that moment would stay held in the child for ever.
 * One set of handlers takes the library, settings, index, folder, logger, name and rate
 * locks before fork and releases them on both sides after it, so that the child starts with all
 * of them free. The output lock may be held for as long as a write waits for a full pipe,
 * which fork must not wait for: it is not taken but made anew in the child, as the C
 * library does with its streams' locks; the thread that held it is not in the child. When
 * the handlers cannot be registered (no memory), the library says so once; the index and
 * the folder table are then never used, and the other locks are left as they are across fork.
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

void LockFolderTable();
void UnlockFolderTable();

void LockLoggerSocket();
void UnlockLoggerSocket();

void LockSettings();
void UnlockSettings();

void LockShownName();
void UnlockShownName();

void LockRateTable();
void UnlockRateTable();

void LockOutputDescriptor();
void UnlockOutputDescriptor();

} // namespace tarvik

#endif
