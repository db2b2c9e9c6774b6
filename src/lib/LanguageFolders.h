/*
 * LanguageFolders.h - which language folders a catalogue directory holds (internal to
 * the library).
 *
 * The translation of a class's catalogue into language L lies in the folder L of the
 * class's directory. A lookup must see a translation that appears between two calls, yet
 * trying to open every language's catalogue on every call would make a program without
 * translations pay one failed open per language per call. So the library remembers, for
 * each catalogue directory, the names of its entries that may be folders (any entry but a
 * regular file: a folder, a link, a name whose type the file system does not tell), for
 * exactly the directory's identity: device, inode, size, and modification and change
 * times. A call reads that identity (one stat) and, when it is the one remembered, knows
 * which of its languages have a folder there without looking further. Creating, removing
 * or renaming an entry of the directory changes its times, and so its identity.
 *
 * Racy timestamps: as for the catalogue index (CatalogueIndex.h), a directory is
 * remembered only once its times lie kSettleSeconds in the past; until then every call
 * reads the directory's entries. A directory of more entries that may be folders than the
 * table keeps, one that cannot be read, and one whose identity cannot be read are taken
 * to hold every language's folder: the catalogues are then simply tried.
 *
 * One table serves every thread, under the folder lock (ErrMutex.h), held to copy one
 * entry in or out; the directory is read outside it.
 */
#ifndef TARVIK_LANGUAGEFOLDERS_H
#define TARVIK_LANGUAGEFOLDERS_H

#include "Language.h"

#include <cstdint>

namespace tarvik
{

/* Directories remembered, and entries that may be folders kept per directory. */
constexpr int kMaxFolderTables = 16;
constexpr int kMaxFolderNames = 16;

/* One bit per language of a list, bit i for the list's language i. */
using LanguageMask = std::uint32_t;
static_assert(kMaxLanguages <= 32, "a LanguageMask has a bit per language");

/*
 * The languages of list that may have a folder in dir, a class's catalogue directory
 * (empty for the current directory, else ending in "/"). A language whose bit is clear
 * has no folder there now: its catalogue cannot be opened.
 */
LanguageMask LanguageFoldersIn(const char *dir, const LanguageList &list);

} // namespace tarvik

#endif
