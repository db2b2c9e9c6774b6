/*
 * LanguageFolders - the process-wide table of the language folders that catalogue
 * directories hold (LanguageFolders.h), kept as hashes of the entries' names: a name
 * that collides with a language's only makes its catalogue be tried.
 */
#include "LanguageFolders.h"

#include "CatalogueIndex.h"
#include "ErrMutex.h"
#include "OwnDescriptor.h"
#include "Settings.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvik
{
namespace
{

/* The entries of a directory that may be folders, as hashes of their names. */
struct FolderNames {
    bool every = false; /* more than kMaxFolderNames: every name may be one */
    int count = 0;
    std::uint64_t names[kMaxFolderNames];
};

/* What the table keeps of one directory. */
struct FolderTable {
    std::uint32_t pathHash;
    char path[kPathMax + 1]; /* empty: the slot is free */
    FileIdentity id;
    FolderNames names;
    std::uint64_t lastUse;
};

FolderTable Tables[kMaxFolderTables]; /* under the folder lock */
std::uint64_t UseClock;               /* counts the uses of the table */

/* FNV-1a, 64 bits: a collision between a language and another entry is rare and only
   costs an open that fails. */
std::uint64_t HashName(std::string_view name)
{
    std::uint64_t hash = 14695981039346656037u;
    for (const char c : name)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211u;
    return hash;
}

/* Takes the folder lock; false (not taken) without fork handlers, as for the index. */
bool LockTable()
{
    if (!ForkHandlersInPlace())
        return false;
    LockFolderTable();
    return true;
}

/* The slot of path, or -1. Under the lock. */
int FindSlot(const char *path, std::uint32_t hash)
{
    for (int i = 0; i < kMaxFolderTables; ++i)
        if (Tables[i].path[0] && Tables[i].pathHash == hash && strcmp(Tables[i].path, path) == 0)
            return i;
    return -1;
}

/* The slot that path's names go to: its own, a free one, or the one used least
   recently. Under the lock. */
int SlotFor(const char *path, std::uint32_t hash)
{
    const int own = FindSlot(path, hash);
    if (own >= 0)
        return own;
    int oldest = 0;
    for (int i = 0; i < kMaxFolderTables; ++i) {
        if (!Tables[i].path[0])
            return i;
        if (Tables[i].lastUse < Tables[oldest].lastUse)
            oldest = i;
    }
    return oldest;
}

/* Copies into names what the table keeps of path for identity id; false when it keeps
   nothing for that identity. */
bool Remembered(const char *path, std::uint32_t hash, const FileIdentity &id, FolderNames &names)
{
    if (!LockTable())
        return false;
    const int slot = FindSlot(path, hash);
    const bool known = slot >= 0 && SameIdentity(Tables[slot].id, id);
    if (known) {
        Tables[slot].lastUse = ++UseClock;
        names = Tables[slot].names;
    }
    UnlockFolderTable();
    return known;
}

/* Keeps names as what path holds for identity id. */
void Remember(const char *path, std::uint32_t hash, const FileIdentity &id,
              const FolderNames &names)
{
    if (!LockTable())
        return;
    FolderTable &t = Tables[SlotFor(path, hash)];
    t.pathHash = hash;
    CopyBounded(t.path, path);
    t.id = id;
    t.names = names;
    t.lastUse = ++UseClock;
    UnlockFolderTable();
}

/* What a stat of a directory path told. */
enum class DirState { Directory, Absent, Unknown };

/* Reads the identity of the directory at path, the clock first as for a catalogue's. */
DirState ReadDirIdentity(const char *path, FileIdentity *id)
{
    struct stat st;
    if (clock_gettime(CLOCK_REALTIME, &id->readAfter) != 0)
        return DirState::Unknown;
    if (stat(path, &st) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == ELOOP ||
                       errno == ENAMETOOLONG
                   ? DirState::Absent /* nothing under path can be opened either */
                   : DirState::Unknown;
    if (!S_ISDIR(st.st_mode))
        return DirState::Absent;
    id->device = st.st_dev;
    id->inode = st.st_ino;
    id->size = st.st_size;
    id->modified = st.st_mtim;
    id->changed = st.st_ctim;
    return DirState::Directory;
}

/* Reads the names of path's entries that may be folders into names; false, with every
   set, when the directory cannot be read to its end. */
bool ReadFolderNames(const char *path, FolderNames &names)
{
    names = {};
    names.every = true;
    const int fd = AboveStandardStreams(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    names.every = false;
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(dir);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (entry->d_type == DT_REG || !IsLanguageName(name))
            continue;
        if (names.count == kMaxFolderNames) {
            names.every = true;
            break;
        }
        names.names[names.count++] = HashName(name);
    }
    const bool read = errno == 0;
    names.every = names.every || !read;
    closedir(dir);
    return read;
}

bool Holds(const FolderNames &names, std::string_view language)
{
    if (names.every)
        return true;
    const std::uint64_t hash = HashName(language);
    for (int i = 0; i < names.count; ++i)
        if (names.names[i] == hash)
            return true;
    return false;
}

} // namespace

LanguageMask LanguageFoldersIn(const char *dir, const LanguageList &list)
{
    if (list.count == 0)
        return 0;
    const char *path = *dir ? dir : ".";
    FileIdentity id;
    FolderNames names;
    switch (ReadDirIdentity(path, &id)) {
    case DirState::Absent:
        return 0;
    case DirState::Unknown:
        names.every = true;
        break;
    case DirState::Directory: {
        const std::uint32_t hash = std::uint32_t(HashName(path));
        if (!Remembered(path, hash, id, names) && ReadFolderNames(path, names) && IsSettled(id))
            Remember(path, hash, id, names);
        break;
    }
    }
    LanguageMask mask = 0;
    for (int i = 0; i < list.count; ++i)
        if (Holds(names, list.Name(i)))
            mask |= LanguageMask(1) << i;
    return mask;
}

} // namespace tarvik
