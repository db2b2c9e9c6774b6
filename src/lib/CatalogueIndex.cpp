/*
 * CatalogueIndex - the process-wide table of catalogue indexes.
 *
 * Each index is one heap block: a header, then the entries sorted by code, 8 bytes each.
 * The table holds at most kMaxIndexes of them and kMaxIndexBytes in all. Publishing a
 * new index evicts the least recently used indexes that are not in use until it fits;
 * when only indexes in use would make room, the new one is dropped instead. Every access
 * to the table and to the indexes in it happens under the index lock (ErrMutex.h), and
 * nothing of an index but its use stamp changes once it is in the table, so a reader
 * never meets one half-built and an index is freed only once nobody can reach it. The
 * lock is held for a few hundred nanoseconds at most (a search of the table and of one
 * index); allocations and frees happen outside it.
 */
#include "CatalogueIndex.h"

#include "Catalogue.h"
#include "ErrMutex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace tarvik
{

struct IndexEntry {
    std::int32_t code;
    std::uint32_t offset; /* where the code's first entry piece starts; kContinuesLine set:
                             that piece continues a long line, and only a scan can use it */
};

/* The index of one catalogue; its entries follow it in the same block. */
struct CatalogueIndex {
    CatalogueIndex *nextFree; /* chains indexes taken out of the table, to free unlocked */
    std::uint64_t lastUse;    /* LookupClock when it was published or last answered */
    std::size_t bytes;        /* size of the block */
    std::uint32_t pathHash;
    char path[256];
    FileIdentity id;
    std::uint64_t covered; /* the entry pieces that start in the file's first covered bytes */
    std::size_t count;     /* entries */
};

namespace
{

constexpr std::uint32_t kContinuesLine = std::uint32_t(1) << 31;

IndexEntry *Entries(CatalogueIndex *index)
{
    return reinterpret_cast<IndexEntry *>(index + 1);
}

constexpr std::size_t BlockBytes(std::size_t entries)
{
    return sizeof(CatalogueIndex) + entries * sizeof(IndexEntry);
}

constexpr std::size_t kFirstCapacity = 64;
constexpr std::size_t kMaxEntries = (kMaxIndexBytes - sizeof(CatalogueIndex)) / sizeof(IndexEntry);

CatalogueIndex *Table[kMaxIndexes]; /* empty slots are NULL */
std::size_t TableBytes;             /* the blocks of the table, in all */
std::uint64_t LookupClock;          /* counts the lookups that asked the table */

/* Takes the index lock (ErrMutex.h); false (not taken) when the table cannot be used
   safely: without fork handlers, a child could start with the lock held for good. */
bool LockTable()
{
    if (!ForkHandlersInPlace())
        return false;
    LockIndexTable();
    return true;
}

/* FNV-1a, to tell most paths apart without comparing them. */
std::uint32_t HashPath(const char *path)
{
    std::uint32_t hash = 2166136261u;
    for (; *path; ++path)
        hash = (hash ^ std::uint8_t(*path)) * 16777619u;
    return hash;
}

/* The slot of path's index in the table, or -1. Under the lock. */
int FindSlot(const char *path, std::uint32_t hash)
{
    for (int i = 0; i < kMaxIndexes; ++i)
        if (Table[i] && Table[i]->pathHash == hash && strcmp(Table[i]->path, path) == 0)
            return i;
    return -1;
}

/* Takes the index of slot out of the table, onto the chain *freed. Under the lock. */
void TakeOut(int slot, CatalogueIndex **freed)
{
    CatalogueIndex *index = Table[slot];
    TableBytes -= index->bytes;
    index->nextFree = *freed;
    *freed = index;
    Table[slot] = nullptr;
}

/* Whether index answered one of the last kInUseLookups lookups. Under the lock. */
bool InUse(const CatalogueIndex *index)
{
    return LookupClock - index->lastUse < kInUseLookups;
}

/*
 * Makes room for a block of bytes in an empty slot, evicting the least recently used
 * indexes that are not in use until it fits, and returns that slot; the index of slot
 * `replaced` (-1: none) leaves the table once the block fits, and is never evicted
 * before. -1 when the block cannot fit without evicting an index in use. Under the lock.
 */
int MakeRoom(std::size_t bytes, int replaced, CatalogueIndex **freed)
{
    for (;;) {
        int empty = replaced, oldest = -1;
        for (int i = 0; i < kMaxIndexes; ++i) {
            if (!Table[i])
                empty = empty < 0 ? i : empty;
            else if (i != replaced && !InUse(Table[i]) &&
                     (oldest < 0 || Table[i]->lastUse < Table[oldest]->lastUse))
                oldest = i;
        }
        const std::size_t leaving = replaced >= 0 ? Table[replaced]->bytes : 0;
        if (empty >= 0 && TableBytes - leaving + bytes <= kMaxIndexBytes) {
            if (replaced >= 0)
                TakeOut(replaced, freed);
            return empty;
        }
        if (oldest < 0)
            return -1;
        TakeOut(oldest, freed);
    }
}

/* Frees the chain of indexes taken out of the table. */
void FreeChain(CatalogueIndex *freed)
{
    while (freed) {
        CatalogueIndex *next = freed->nextFree;
        free(freed);
        freed = next;
    }
}

bool SameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/* Whether t lies at least kSettleSeconds before now. */
bool SettledBy(const timespec &t, const timespec &now)
{
    const time_t limit = now.tv_sec - kSettleSeconds;
    return t.tv_sec < limit || (t.tv_sec == limit && t.tv_nsec <= now.tv_nsec);
}

/* Whether a file of identity id may be indexed: small enough, and settled when its
 * identity was read. */
bool MayIndex(const FileIdentity &id)
{
    return id.size > 0 && std::uint64_t(id.size) <= kMaxIndexedFileBytes && IsSettled(id);
}

/* The entry of code in index, or NULL. Compiled catalogues number their codes without
 * gaps, so the code's distance from the first one is tried before a binary search. */
const IndexEntry *FindCode(CatalogueIndex *index, int code)
{
    IndexEntry *first = Entries(index), *last = first + index->count;
    if (index->count == 0)
        return nullptr;
    const std::uint64_t guess = std::uint64_t(std::int64_t(code) - first->code);
    if (guess < index->count && first[guess].code == code)
        return first + guess;
    const IndexEntry *at =
        std::lower_bound(first, last, code, [](const IndexEntry &e, int c) { return e.code < c; });
    return at != last && at->code == code ? at : nullptr;
}

/* Sorts the entries by code and keeps the first (lowest offset) of every code. */
void KeepFirstOfEachCode(CatalogueIndex *index)
{
    IndexEntry *first = Entries(index), *last = first + index->count;
    const auto byCode = [](const IndexEntry &a, const IndexEntry &b) { return a.code < b.code; };
    const auto offsetOf = [](const IndexEntry &e) { return e.offset & ~kContinuesLine; };
    if (!std::is_sorted(first, last, byCode))
        std::sort(first, last, [&](const IndexEntry &a, const IndexEntry &b) {
            return a.code != b.code ? a.code < b.code : offsetOf(a) < offsetOf(b);
        });
    const auto sameCode = [](const IndexEntry &a, const IndexEntry &b) { return a.code == b.code; };
    index->count = std::size_t(std::unique(first, last, sameCode) - first);
}

} // namespace

bool SameIdentity(const FileIdentity &a, const FileIdentity &b)
{
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified) && SameTime(a.changed, b.changed);
}

bool IsSettled(const FileIdentity &id)
{
    return SettledBy(id.modified, id.readAfter) && SettledBy(id.changed, id.readAfter);
}

bool ReadFileIdentity(int fd, FileIdentity *id)
{
    struct stat st;
    if (clock_gettime(CLOCK_REALTIME, &id->readAfter) != 0 || fstat(fd, &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    id->device = st.st_dev;
    id->inode = st.st_ino;
    id->size = st.st_size;
    id->modified = st.st_mtim;
    id->changed = st.st_ctim;
    return true;
}

IndexAnswer QueryIndex(const char *path, int code)
{
    IndexAnswer answer;
    const std::uint32_t hash = HashPath(path);
    if (!LockTable())
        return answer;
    ++LookupClock;
    const int slot = FindSlot(path, hash);
    if (slot >= 0) {
        CatalogueIndex *index = Table[slot];
        index->lastUse = LookupClock;
        answer.id = index->id;
        answer.covered = index->covered;
        const IndexEntry *entry = FindCode(index, code);
        const bool usable = entry && !(entry->offset & kContinuesLine);
        answer.kind = usable ? IndexAnswer::Kind::Entry : IndexAnswer::Kind::NoEntry;
        answer.offset = usable ? entry->offset : 0;
    }
    UnlockIndexTable();
    return answer;
}

void ForgetIndex(const char *path)
{
    const std::uint32_t hash = HashPath(path);
    if (!LockTable())
        return;
    CatalogueIndex *freed = nullptr;
    const int slot = FindSlot(path, hash);
    if (slot >= 0)
        TakeOut(slot, &freed);
    UnlockIndexTable();
    FreeChain(freed);
}

IndexBuilder::IndexBuilder(const FileIdentity *id)
{
    if (!id || !MayIndex(*id))
        return;
    index_ = static_cast<CatalogueIndex *>(malloc(BlockBytes(kFirstCapacity)));
    if (!index_)
        return;
    capacity_ = kFirstCapacity;
    index_->id = *id;
    index_->count = 0;
}

IndexBuilder::~IndexBuilder()
{
    free(index_);
}

void IndexBuilder::AddEntry(std::string_view piece, std::uint64_t offset, bool startsLine)
{
    if (!index_)
        return;
    if (index_->count == capacity_) {
        const std::size_t grown = std::min(2 * capacity_, kMaxEntries);
        void *block = grown > capacity_ ? realloc(index_, BlockBytes(grown)) : nullptr;
        if (!block) {
            free(index_);
            index_ = nullptr;
            return;
        }
        index_ = static_cast<CatalogueIndex *>(block);
        capacity_ = grown;
    }
    int code;
    std::string_view text;
    ParseEntry(piece, &code, &text);
    const std::uint32_t where = std::uint32_t(offset) | (startsLine ? 0 : kContinuesLine);
    Entries(index_)[index_->count++] = {code, where};
}

void IndexBuilder::Publish(const char *path, std::uint64_t covered)
{
    const std::size_t pathLength = strlen(path);
    if (!index_ || covered > std::uint64_t(index_->id.size) || pathLength >= sizeof index_->path)
        return;
    KeepFirstOfEachCode(index_);
    std::size_t bytes = BlockBytes(capacity_);
    if (void *block = realloc(index_, BlockBytes(index_->count))) {
        index_ = static_cast<CatalogueIndex *>(block);
        bytes = BlockBytes(index_->count);
    }
    CatalogueIndex *index = index_;
    index_ = nullptr;
    index->bytes = bytes;
    index->covered = covered;
    memcpy(index->path, path, pathLength + 1);
    index->pathHash = HashPath(path);

    CatalogueIndex *freed = index; /* unless the table takes it */
    index->nextFree = nullptr;
    if (LockTable()) {
        CatalogueIndex *evicted = nullptr;
        int old = FindSlot(index->path, index->pathHash);
        if (old >= 0 && !SameIdentity(Table[old]->id, index->id)) {
            TakeOut(old, &evicted); /* of another file: no use any more */
            old = -1;
        }
        /* An index of the same file that covers as much is kept: nothing would be gained. */
        const int slot = old >= 0 && Table[old]->covered >= covered
                             ? -1
                             : MakeRoom(index->bytes, old, &evicted);
        if (slot >= 0) {
            index->lastUse = LookupClock;
            Table[slot] = index;
            TableBytes += index->bytes;
            freed = evicted;
        } else {
            index->nextFree = evicted;
        }
        UnlockIndexTable();
    }
    FreeChain(freed);
}

} // namespace tarvik
