/*
 * ErrCfgInit - the configuration: the class table and the application's identity.
 *
 * The class table tells where the compiled catalogue of each error class lies. It is
 * built from the class lines of the system configuration file and then of the user
 * configuration file (newest entry first), and the system file's application lines
 * give the application's code. The module takes no lock: the library calls it under
 * its own lock. A table, once published, is never changed or freed, so readers may walk
 * it without the lock even after a later load has replaced it.
 *
 * Beside the list, a load keeps two hash tables, so that neither a class line nor a
 * lookup costs time in proportion to the classes already loaded: the entries by name
 * (names are unique in a table) and, by class number, the entries of that number in the
 * order they were linked (several only after a renumbering). The rule "the first entry
 * from the head with the same number or the same name" is the newer of the newest entry
 * of that number and the entry of that name; the lookup's walk, on which the last match
 * wins, keeps the oldest entry of the number. The number table is published with the
 * list, in its head entry; the name table is dropped at the end of the load.
 */
#include "tarvik.h"

#include "CallGuard.h"
#include "ConfigFile.h"
#include "Diagnostic.h"
#include "InputFile.h"
#include "Settings.h"
#include "TextScan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{

using tarvik::ConfigPass;
using tarvik::CopyBounded;
using tarvik::Diagnostic;
using tarvik::IsBlank;
using tarvik::kPathMax;
using tarvik::SkipBlanks;

constexpr char kSystemDirTooLong[] =
    "Tarvik - ErrCfgInit() : Nom du repertoire du fichier de config system trop long !\n";
constexpr char kUserDirTooLong[] =
    "Tarvik - ErrCfgInit() : Nom du repertoire du fichier de config user trop long !\n";
constexpr char kCatalogueDirTooLong[] =
    "Tarvik - ErrCfgInit() : Nom du repertoire du fichier des erreurs trop long !\n";

struct NumberSlot;

/*
 * A class table entry with a second link that chains every entry ever linked. Dropped
 * tables are never freed (threads may still walk them); the chain keeps them reachable
 * for the life of the process, so leak checkers see them as live.
 */
struct Entry {
    T_ClassInfo Info; /* first member: &Info is the entry's address */
    Entry *Kept;
    std::uint64_t order;       /* when it was linked in its load: a higher one is nearer the head */
    Entry *older, *newer;      /* the entries of the same number, by order */
    const NumberSlot *numbers; /* in a published head: the table's number slots */
    std::size_t numberMask;    /* their count less one */
    tarvik::ConfigPlace numbered; /* the class line that gave it its number */
};

/* The entries of one class number, oldest and newest; a slot whose number is held by no
 * entry any more keeps its number with no entries. */
struct NumberSlot {
    bool used;
    int number;
    Entry *oldest, *newest;
};

/* Open addressing with linear probing, at most half full: the slot of key in a table of
 * mask + 1 slots, where used(slot) tells an empty one and match(slot) the key's. */
template <typename Slot, typename Used, typename Match>
Slot *Probe(Slot *slots, std::size_t mask, std::uint32_t hash, Used used, Match match)
{
    for (std::size_t i = hash & mask;; i = (i + 1) & mask)
        if (!used(slots[i]) || match(slots[i]))
            return &slots[i];
}

std::uint32_t HashNumber(int number)
{
    return (std::uint32_t(number) * 0x9e3779b1u) >> 7;
}

std::uint32_t HashName(const char *name)
{
    std::uint32_t hash = 2166136261u; /* FNV-1a */
    for (; *name; ++name)
        hash = (hash ^ std::uint8_t(*name)) * 16777619u;
    return hash;
}

NumberSlot *NumberSlotOf(NumberSlot *slots, std::size_t mask, int number)
{
    return Probe(
        slots, mask, HashNumber(number), [](const NumberSlot &s) { return s.used; },
        [number](const NumberSlot &s) { return s.number == number; });
}

Entry **NameSlotOf(Entry **slots, std::size_t mask, const char *name)
{
    return Probe(
        slots, mask, HashName(name), [](Entry *e) { return e != nullptr; },
        [name](Entry *e) { return strcmp(e->Info.PkgName, name) == 0; });
}

/*
 * The two hash tables of one load. Their memory is the heap's: the number slots of a
 * published table are kept for its life (never freed, as its entries); the name slots
 * and the slots of a failed load are freed.
 */
struct ClassIndex {
    NumberSlot *numbers = nullptr;
    Entry **names = nullptr;
    std::size_t mask = 0;     /* both tables have mask + 1 slots */
    std::size_t count = 0;    /* entries linked: the names held */
    std::size_t numbered = 0; /* number slots used: at most one more per class line */

    ClassIndex() = default;
    ClassIndex(const ClassIndex &) = delete;
    ClassIndex &operator=(const ClassIndex &) = delete;
    ~ClassIndex()
    {
        std::free(numbers);
        std::free(names);
    }

    /* Makes room for one more entry, growing both tables to keep them half full; false
     * when no memory is left (nothing changed). */
    bool Reserve()
    {
        if (numbers && 2 * (std::max(count, numbered) + 1) <= mask + 1)
            return true;
        const std::size_t slots = numbers ? 2 * (mask + 1) : 64;
        auto *grownNumbers = static_cast<NumberSlot *>(std::malloc(slots * sizeof(NumberSlot)));
        auto *grownNames = static_cast<Entry **>(std::malloc(slots * sizeof(Entry *)));
        if (!grownNumbers || !grownNames) {
            std::free(grownNumbers);
            std::free(grownNames);
            return false;
        }
        for (std::size_t i = 0; i < slots; ++i) {
            grownNumbers[i] = {};
            grownNames[i] = nullptr;
        }
        for (std::size_t i = 0; numbers && i <= mask; ++i) {
            if (numbers[i].used)
                *NumberSlotOf(grownNumbers, slots - 1, numbers[i].number) = numbers[i];
            if (names[i])
                *NameSlotOf(grownNames, slots - 1, names[i]->Info.PkgName) = names[i];
        }
        std::free(numbers);
        std::free(names);
        numbers = grownNumbers;
        names = grownNames;
        mask = slots - 1;
        return true;
    }

    /* The newest entry of number, or NULL. */
    Entry *Newest(int number) const { return NumberSlotOf(numbers, mask, number)->newest; }

    /* The entry of name, or NULL. */
    Entry *Named(const char *name) const { return *NameSlotOf(names, mask, name); }

    /* Adds entry, whose order is above that of every entry of its number, after Reserve. */
    void AddToNumber(Entry *entry)
    {
        NumberSlot *slot = NumberSlotOf(numbers, mask, entry->Info.ClassCode);
        numbered += !slot->used;
        slot->used = true;
        slot->number = entry->Info.ClassCode;
        entry->older = slot->newest;
        entry->newer = nullptr;
        (entry->older ? entry->older->newer : slot->oldest) = entry;
        slot->newest = entry;
    }

    /* Takes entry out of its number's entries. */
    void RemoveFromNumber(Entry *entry)
    {
        NumberSlot *slot = NumberSlotOf(numbers, mask, entry->Info.ClassCode);
        (entry->older ? entry->older->newer : slot->oldest) = entry->newer;
        (entry->newer ? entry->newer->older : slot->newest) = entry->older;
    }

    /* Links a new entry, after Reserve. */
    void Add(Entry *entry)
    {
        entry->order = ++count;
        AddToNumber(entry);
        *NameSlotOf(names, mask, entry->Info.PkgName) = entry;
    }

    /* Drops every entry: the table starts again empty. */
    void Clear()
    {
        for (std::size_t i = 0; numbers && i <= mask; ++i) {
            numbers[i] = {};
            names[i] = nullptr;
        }
        count = numbered = 0;
    }

    /* Hands the number slots to head, the table's head entry, for the life of the process. */
    void PublishIn(Entry *head)
    {
        head->numbers = numbers;
        head->numberMask = mask;
        numbers = nullptr;
    }
};

std::atomic<T_ClassInfo *> pClassConfig{nullptr};
std::atomic<Entry *> KeptEntries{nullptr};
std::atomic<int> ApplicationCode{0};
char ApplicationName[40];
tarvik::LoadOutcome LastLoad; /* how the last load went, written by it */

using FileCloser = int (*)(FILE *);
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

/* The working state of one load. */
struct Load {
    tarvik::ConfigVariables vars;    /* the environment, as it is when the load starts */
    char cfgdir[kPathMax + 1] = "";  /* prepared directory of the file being read */
    char cfgpath[kPathMax + 1] = ""; /* cfgdir followed by the file name */
    T_ClassInfo *head = nullptr;     /* the table being built, published at the end */
    ClassIndex index;                /* its entries by number and by name */
};

/* Outcome of one pass: file read, file missing or unreadable, or a line that failed. */
enum class Pass { Read, NotFound, Failed };

using FileEnd = tarvik::ConfigFileOutcome::End;
using LineFault = tarvik::ConfigFileOutcome::LineFault;

constexpr bool EndsField(char c)
{
    return IsBlank(c) || c == '\r' || c == '\n' || c == '\0';
}

/* Returns the first byte at or after p that ends a field. */
const char *SkipField(const char *p)
{
    while (!EndsField(*p))
        ++p;
    return p;
}

void Keep(Entry *entry)
{
    entry->Kept = KeptEntries.load(std::memory_order_relaxed);
    while (!KeptEntries.compare_exchange_weak(entry->Kept, entry, std::memory_order_relaxed)) {
    }
}

/*
 * Prepares a directory: its first 255 characters, with a "/" appended unless it is empty
 * or already ends in one. Fails, printing tooLong unless it is NULL, when the "/" would
 * make it longer.
 */
bool PrepareDir(char (&out)[kPathMax + 1], std::string_view value, const char *tooLong)
{
    value = tarvik::Head(value, kPathMax);
    const bool addSlash = !value.empty() && value.back() != '/';
    if (addSlash && value.size() > kPathMax - 1) {
        if (tooLong)
            Diagnostic("%s", tooLong);
        return false;
    }
    std::size_t n = tarvik::CopyView(out, value);
    if (addSlash)
        out[n++] = '/';
    out[n] = '\0';
    return true;
}

/* Records in the load's outcome that the class line at place failed so, and returns false. */
bool FailLine(tarvik::ConfigFileOutcome &file, const tarvik::ConfigPlace &place, LineFault fault)
{
    file.end = FileEnd::LineFailed;
    file.fault = fault;
    file.place = place;
    return false;
}

/*
 * Handles a class line, at place; p points behind the keyword. Links a new entry,
 * renumbers the entry of the same name, or fails (message printed, outcome recorded,
 * false returned).
 */
bool AddClass(Load &load, const char *p, const tarvik::ConfigPlace &place,
              tarvik::ConfigFileOutcome &file)
{
    auto *entry = static_cast<Entry *>(std::calloc(1, sizeof(Entry)));
    if (!entry) {
        Diagnostic("Tarvik - ErrCfgInit() : Memoire insuffisante\n");
        return FailLine(file, place, LineFault::NoMemory);
    }
    std::unique_ptr<Entry, void (*)(void *)> owned(entry, std::free);
    T_ClassInfo &info = entry->Info;
    const tarvik::ConfigClassLine line = tarvik::ReadConfigClassLine(p);
    memcpy(info.PkgName, line.name, sizeof info.PkgName);
    info.ClassCode = line.number;
    entry->numbered = place;
    char errdir[kPathMax + 1];
    if (line.directory.empty())
        CopyBounded(errdir, load.cfgdir);
    else if (!PrepareDir(errdir, line.directory, kCatalogueDirTooLong))
        return FailLine(file, place, LineFault::CatalogueDirTooLong);
    if (strlen(errdir) + strlen(info.PkgName) + tarvik::kCatalogueSuffixLen > kPathMax) {
        Diagnostic("%s", kCatalogueDirTooLong);
        return FailLine(file, place, LineFault::CatalogueDirTooLong);
    }
    tarvik::JoinBounded(info.FilePath, {errdir, info.PkgName, tarvik::kCatalogueSuffix});

    if (!load.index.Reserve()) {
        Diagnostic("Tarvik - ErrCfgInit() : Memoire insuffisante\n");
        return FailLine(file, place, LineFault::NoMemory);
    }
    /* The first entry from the head with the same number or the same name decides. */
    Entry *const byNumber = load.index.Newest(info.ClassCode);
    Entry *const byName = load.index.Named(info.PkgName);
    Entry *const found =
        !byName || (byNumber && byNumber->order > byName->order) ? byNumber : byName;
    if (!found) {
        info.Next = load.head;
        load.head = &info;
        load.index.Add(entry);
        Keep(owned.release());
        return true;
    }
    if (found->Info.ClassCode == info.ClassCode) {
        Diagnostic("Tarvik - ErrCfgInit() : plusieurs fois le meme numero de classe\n");
        file.number = info.ClassCode;
        file.taken = found->numbered;
        CopyBounded(file.takenBy, found->Info.PkgName);
        return FailLine(file, place, LineFault::DuplicateNumber);
    }
    load.index.RemoveFromNumber(found);
    found->Info.ClassCode = info.ClassCode;
    found->numbered = place;
    load.index.AddToNumber(found);
    memcpy(found->Info.FilePath, info.FilePath, sizeof found->Info.FilePath);
    return true;
}

/*
 * Handles an application line; p points behind the keyword. A line whose application
 * word begins with the current name (a prefix test) sets the application code.
 */
void ApplyApplication(const char *p)
{
    p = SkipBlanks(p);
    if (strncmp(p, ApplicationName, strlen(ApplicationName)) != 0)
        return;
    p = SkipBlanks(SkipField(p));
    ApplicationCode.store(tarvik::ScanInt(p, 10), std::memory_order_relaxed);
}

bool StartsWith(const char *line, std::string_view keyword)
{
    return strncmp(line, keyword.data(), keyword.size()) == 0;
}

/*
 * Reads the configuration file at load.cfgpath into load.head, recording how it went in
 * the load's outcome. Application lines count in the system pass only. Lines are read
 * 511 characters at a time; every piece of a longer line is a line of its own (places
 * count whole lines).
 */
Pass ReadConfig(Load &load, ConfigPass pass)
{
    const bool systemPass = pass == ConfigPass::System;
    tarvik::ConfigFileOutcome &file = systemPass ? LastLoad.system : LastLoad.user;
    CopyBounded(file.path, load.cfgpath);
    bool unreadable; /* a FIFO or a socket, never read (InputFile.h) */
    const UniqueFile f(tarvik::OpenInputStream(load.cfgpath, &unreadable), fclose);
    file.sysErr = errno;
    if (!f && !unreadable) {
        Diagnostic("Tarvik - ErrCfgInit() : Impossible de trouver le fichier \"%s\"\n",
                   load.cfgpath);
        file.end = FileEnd::CannotOpen;
        return Pass::NotFound;
    }
    if (f) {
        char buf[512];
        tarvik::ConfigPlace place{pass, 0};
        bool lineEnded = true;
        while (fgets(buf, sizeof buf, f.get())) {
            place.line += lineEnded;
            lineEnded = strchr(buf, '\n') != nullptr;
            if (StartsWith(buf, tarvik::kClassKeyword)) {
                if (!AddClass(load, buf + tarvik::kClassKeywordLen, place, file))
                    return Pass::Failed;
            } else if (systemPass && StartsWith(buf, tarvik::kApplicationKeyword)) {
                ApplyApplication(buf + sizeof tarvik::kApplicationKeyword - 1);
            }
        }
        file.sysErr = errno;
        unreadable = ferror(f.get());
    }
    if (unreadable) {
        /* A file read only in part, or a FIFO, counts as one that could not be opened. */
        Diagnostic("Tarvik - ErrCfgInit() : Impossible de lire le fichier \"%s\"\n", load.cfgpath);
        file.end = FileEnd::Unreadable;
        load.head = nullptr;
        load.index.Clear();
        return Pass::NotFound;
    }
    file.end = FileEnd::Read;
    return Pass::Read;
}

/* Makes head the class table and returns result. */
int Publish(T_ClassInfo *head, int result)
{
    pClassConfig.store(head, std::memory_order_release);
    return result;
}

/* Makes the table that load built the class table, with its number slots, and returns result. */
int Publish(Load &load, int result)
{
    if (load.head)
        load.index.PublishIn(reinterpret_cast<Entry *>(load.head));
    return Publish(load.head, result);
}

} // namespace

int ErrCfgInit(void)
{
    const tarvik::CallGuard guard; /* no cancellation, even when a program calls it itself */
    Load load;
    load.vars = tarvik::ReadConfigVariables();
    tarvik::ReadLanguageSettings(); /* read with the first load's variables, once */
    LastLoad = {};

    /* System pass: a missing file is a failure, but the user pass still runs. */
    if (!tarvik::ConfigFilePath(load.vars, ConfigPass::System, true, load.cfgdir, load.cfgpath)) {
        LastLoad.system.end = FileEnd::DirTooLong;
        return Publish(nullptr, -1);
    }
    const Pass system = ReadConfig(load, ConfigPass::System);
    if (system == Pass::Failed)
        return Publish(nullptr, -1);
    const int ReturnCode = system == Pass::Read ? 0 : -1;

    /* User pass, on top of the system classes; any failure drops them all. */
    if (!load.vars.userDir)
        return Publish(load, ReturnCode);
    if (!tarvik::ConfigFilePath(load.vars, ConfigPass::User, true, load.cfgdir, load.cfgpath)) {
        LastLoad.user.end = FileEnd::DirTooLong;
        return Publish(nullptr, -1);
    }
    if (ReadConfig(load, ConfigPass::User) != Pass::Read)
        return Publish(nullptr, -1);
    return Publish(load, ReturnCode);
}

T_ClassInfo *ErrCfgGet(void)
{
    return pClassConfig.load(std::memory_order_acquire);
}

void SetTarvikApplicationCode(int AppCode)
{
    ApplicationCode.store(AppCode, std::memory_order_relaxed);
}

int GetTarvikApplicationCode(void)
{
    return ApplicationCode.load(std::memory_order_relaxed);
}

void SetTarvikApplicationName(const char *AppName)
{
    CopyBounded(ApplicationName, AppName);
}

char *GetTarvikApplicationName(void)
{
    return ApplicationName;
}

void SetTarvikDefaultConfigDir(const char *Dir)
{
    tarvik::SetDefaultConfigDir(Dir);
}

namespace tarvik
{

const LoadOutcome &LastLoadOutcome()
{
    return LastLoad;
}

const T_ClassInfo *FindClass(const T_ClassInfo *head, int number)
{
    if (!head)
        return nullptr;
    const auto *table = reinterpret_cast<const Entry *>(head);
    const NumberSlot *slot =
        NumberSlotOf(const_cast<NumberSlot *>(table->numbers), table->numberMask, number);
    return slot->oldest ? &slot->oldest->Info : nullptr;
}

ConfigClassLine ReadConfigClassLine(const char *p)
{
    ConfigClassLine line;
    /* NAME: up to a blank or the end of the text; the scan advances with the copy. */
    p = SkipBlanks(p);
    std::size_t n = 0;
    while (n < std::size_t(kNameMax) && p[n] != '\0' && !IsBlank(p[n]))
        ++n;
    UpperClassName({p, n}, line.name);
    p += n;
    /* NUMBER, then the optional DIRECTORY. */
    p = SkipBlanks(p);
    line.number = ScanInt(p, 10);
    p = SkipBlanks(SkipField(p));
    line.directory = {p, std::size_t(SkipField(p) - p)};
    return line;
}

bool ConfigFilePath(const ConfigVariables &vars, ConfigPass pass, bool diagnose,
                    char (&dir)[kPathMax + 1], char (&path)[kPathMax + 1])
{
    const bool system = pass == ConfigPass::System;
    const char *value = !system ? vars.userDir : vars.dir ? vars.dir : vars.defaultDir;
    const char *tooLong = !diagnose ? nullptr : system ? kSystemDirTooLong : kUserDirTooLong;
    dir[0] = '\0';
    if (!system && !value)
        return false;
    if (value && !PrepareDir(dir, value, tooLong))
        return false;
    char file[kPathMax + 1];
    CopyBounded(file, vars.file && *vars.file ? vars.file : kDefaultConfigFile);
    JoinBounded(path, {dir, file});
    return true;
}

} // namespace tarvik
