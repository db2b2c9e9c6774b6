/*
 * CodeLock - reading, comparing and writing the code lock (format in CodeLock.h).
 *
 * Everything is keyed by name: a class by its upper-cased name, an error by its class
 * and its own name. Within a class an error's place is the low 16 bits of its code, so a
 * renumbered class is reported once, and its errors only when their place changed too.
 */
#include "CodeLock.h"

#include "CheckText.h"
#include "LineReader.h"
#include "ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

namespace tarvik::check
{
namespace
{

constexpr char kLockHead[] =
    "# Verrou des codes Tarvik : le numero de chaque classe et le code de chaque erreur\n"
    "# publies par les sources de catalogue. TarvikCheck --source ... --lock compare les\n"
    "# sources a ce fichier ; --update-lock y ajoute les nouvelles classes et erreurs.\n";

struct LockedError {
    std::uint32_t code;
    int line;
};

struct LockedClass {
    int number;
    int line;
    std::map<std::string, LockedError> errors;
};

using Lock = std::map<std::string, LockedClass>;

std::string Hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

constexpr std::uint32_t Place(std::uint32_t code)
{
    return code & 0xffff;
}

/* Reads a decimal int (an optional minus sign, then digits); false when it is not one. */
bool ReadNumber(const std::string &word, int *value)
{
    const std::size_t digits = word[0] == '-' ? 1 : 0;
    if (word.size() == digits || word.size() > digits + 10 ||
        word.find_first_not_of("0123456789", digits) != std::string::npos)
        return false;
    const long long v = std::strtoll(word.c_str(), nullptr, 10);
    *value = int(v);
    return v >= INT32_MIN && v <= INT32_MAX;
}

/* Reads "0x" and one to eight hexadecimal digits; false when it is not that. */
bool ReadCode(const std::string &word, std::uint32_t *code)
{
    if (word.size() < 3 || word.size() > 10 || word.compare(0, 2, "0x") != 0 ||
        word.find_first_not_of("0123456789abcdef", 2) != std::string::npos)
        return false;
    *code = std::uint32_t(std::strtoul(word.c_str() + 2, nullptr, 16));
    return true;
}

/* Parses one line of the lock into lock; false (and an error) when it cannot be read. */
bool ReadEntry(const std::string &text, const Located &at, Lock &lock, Report &report)
{
    std::istringstream words(text);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
        w.push_back(word);
    int number;
    std::uint32_t code;
    if (w.size() == 3 && w[0] == "class" && ReadNumber(w[2], &number)) {
        const auto [it, added] = lock.emplace(w[1], LockedClass{number, at.line, {}});
        if (!added) {
            Finding &d =
                Add(report, Severity::Error, at, Say(Msg::ClassInLockTwice, {Printable(w[1])}));
            d.noteAt = {at.file, it->second.line};
            d.note = Say(Msg::FirstClassDefinition, {Printable(w[1])});
        }
        return added;
    }
    if (w.size() == 4 && w[0] == "error" && ReadCode(w[3], &code)) {
        const auto cls = lock.find(w[1]);
        if (cls == lock.end()) {
            Add(report, Severity::Error, at,
                Say(Msg::ErrorWithoutLockedClass, {Printable(w[2]), Printable(w[1])}));
            return false;
        }
        const auto [it, added] = cls->second.errors.emplace(w[2], LockedError{code, at.line});
        if (!added) {
            Finding &d = Add(report, Severity::Error, at,
                             Say(Msg::ErrorInLockTwice, {Printable(w[1]), Printable(w[2])}));
            d.noteAt = {at.file, it->second.line};
            d.note = Say(Msg::FirstErrorDefinition, {Printable(w[2])});
        }
        return added;
    }
    Add(report, Severity::Error, at, Say(Msg::UnreadableLockLine, {Printable(text)}));
    return false;
}

/*
 * Reads the lock at path into lock. A missing file gives an empty lock and *exists
 * false; false (and the errors) when the file cannot be read or holds a bad line.
 */
bool ReadLock(const std::string &path, Lock &lock, bool *exists, Report &report)
{
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "r"), std::fclose);
    *exists = f != nullptr || errno != ENOENT;
    if (!f) {
        if (*exists)
            Add(report, Severity::Error, {path, 0},
                Say(Msg::CannotOpenLock, {std::strerror(errno)}));
        return !*exists;
    }
    bool ok = true;
    LineReader reader(f.get());
    std::string_view line;
    for (int number = 1; reader.Next(&line); ++number) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const std::size_t first = text.find_first_not_of(" \t");
        if (first != std::string::npos && text[first] != '#')
            ok = ReadEntry(text, {path, number}, lock, report) && ok;
    }
    if (reader.Failure() != 0) {
        Add(report, Severity::Error, {path, 0},
            Say(Msg::CannotReadLock, {std::strerror(reader.Failure())}));
        return false;
    }
    return ok;
}

/* The lock's text for classes: by class number, each class's errors by code. */
std::string LockText(const std::vector<ClassDecl> &classes)
{
    std::vector<const ClassDecl *> order;
    for (const ClassDecl &c : classes)
        order.push_back(&c);
    std::stable_sort(order.begin(), order.end(),
                     [](const ClassDecl *a, const ClassDecl *b) { return a->number < b->number; });
    std::string text = kLockHead;
    for (const ClassDecl *c : order) {
        text += "class " + c->name + " " + std::to_string(c->number) + "\n";
        for (const ErrorDecl &e : c->errors)
            text += "error " + c->name + " " + e.name + " " + Hex(e.code) + "\n";
    }
    return text;
}

/* Writes text as the lock at path (WriteWholeFile); false, and an error with the cause,
   when the old lock, or none, stays in place. */
bool WriteLock(const std::string &path, const std::string &text, Report &report)
{
    const int failure = WriteWholeFile(path.c_str(), text);
    if (failure == 0)
        return true;
    Add(report, Severity::Error, {path, 0}, Say(Msg::CannotWriteLock, {std::strerror(failure)}));
    return false;
}

/* The first of items for which holds is true, or NULL. */
template <typename T, typename Predicate>
const T *FindIf(const std::vector<T> &items, Predicate holds)
{
    const auto it = std::find_if(items.begin(), items.end(), holds);
    return it == items.end() ? nullptr : &*it;
}

/* The errors of a class in the sources, by name and by code: the first of each. */
struct ErrorIndex {
    explicit ErrorIndex(const ClassDecl &c)
    {
        for (const ErrorDecl &e : c.errors) {
            byName.emplace(e.name, &e);
            byCode.emplace(e.code, &e);
        }
    }
    std::map<std::string_view, const ErrorDecl *> byName;
    std::map<std::uint32_t, const ErrorDecl *> byCode;
};

/* What the comparison found. */
struct Differences {
    int additions = 0;
    int changes = 0;
};

/* The comparison of one class of the sources with its entry in the lock. */
void CompareClass(const ClassDecl &c, const LockedClass &locked, Severity severity,
                  Differences &diff, Report &report)
{
    const bool renumbered = locked.number != c.number;
    if (renumbered) {
        ++diff.changes;
        Add(report, severity, c.at,
            Say(Msg::ClassRenumbered,
                {Printable(c.name), std::to_string(locked.number), std::to_string(c.number)}));
    }
    std::map<std::uint32_t, const std::string *> lockedAt; /* place -> locked name */
    for (const auto &[name, e] : locked.errors)
        lockedAt.emplace(Place(e.code), &name);
    const ErrorIndex sources(c);
    for (const ErrorDecl &e : c.errors) {
        const auto old = locked.errors.find(e.name);
        if (old != locked.errors.end()) {
            if (old->second.code != e.code &&
                !(renumbered && Place(old->second.code) == Place(e.code))) {
                ++diff.changes;
                Add(report, severity, e.at,
                    Say(Msg::CodeChanged,
                        {Printable(c.name), e.name, Hex(old->second.code), Hex(e.code)}));
            }
            continue;
        }
        const auto holder = lockedAt.find(Place(e.code));
        if (holder != lockedAt.end() && sources.byName.count(*holder->second) > 0) {
            ++diff.changes;
            Add(report, severity, e.at,
                Say(Msg::AddedInTheMiddle,
                    {Printable(c.name), e.name, Hex(e.code), *holder->second}));
        } else if (holder == lockedAt.end()) {
            ++diff.additions;
        }
    }
}

/* Reports the entries of the lock that the sources no longer have. */
void CompareVanished(const std::vector<ClassDecl> &classes, const Lock &lock,
                     const std::string &path, Severity severity, Differences &diff, Report &report)
{
    std::vector<Finding> vanished;
    /* A vanished entry, at its line of the lock; heir, when given, now has its code. */
    const auto add = [&](int line, std::string message, const Located *heir, std::string note) {
        ++diff.changes;
        vanished.push_back({{path, line},
                            severity,
                            std::move(message),
                            heir ? *heir : Located{},
                            heir ? std::move(note) : std::string()});
    };
    for (const auto &classEntry : lock) {
        const std::string &name = classEntry.first;
        const LockedClass &locked = classEntry.second;
        const ClassDecl *c = FindIf(classes, [&](const ClassDecl &d) { return d.name == name; });
        if (!c) {
            const ClassDecl *heir =
                FindIf(classes, [&](const ClassDecl &d) { return d.number == locked.number; });
            add(locked.line,
                Say(Msg::ClassVanished, {Printable(name), std::to_string(locked.number)}),
                heir ? &heir->at : nullptr,
                heir ? Say(Msg::NumberNowOf, {std::to_string(locked.number), Printable(heir->name)})
                     : "");
            continue;
        }
        const ErrorIndex sources(*c);
        for (const auto &errorEntry : locked.errors) {
            const std::string &error = errorEntry.first;
            const LockedError &e = errorEntry.second;
            if (sources.byName.count(error) > 0)
                continue;
            /* Only an error of the same code takes its place: in a renumbered class the
               error at the same place has another code. */
            const auto same = sources.byCode.find(e.code);
            const ErrorDecl *heir = same == sources.byCode.end() ? nullptr : same->second;
            add(e.line, Say(Msg::ErrorVanished, {Printable(name), error, Hex(e.code)}),
                heir ? &heir->at : nullptr,
                heir ? Say(Msg::CodeNowOf, {Hex(e.code), heir->name}) : "");
        }
    }
    std::stable_sort(
        vanished.begin(), vanished.end(),
        [](const Finding &a, const Finding &b) { return a.at.line < b.at.line; });
    for (Finding &d : vanished)
        Append(report, std::move(d));
}

/* The error that a lock with no such file gives. */
void LockMissing(const std::string &path, Report &report)
{
    Add(report, Severity::Error, {path, 0}, Say(Msg::LockMissing));
}

} // namespace

void CheckLock(const std::vector<ClassDecl> &classes, const std::string &path,
               const LockOptions &options, Report &report)
{
    Lock lock;
    bool exists;
    if (!ReadLock(path, lock, &exists, report))
        return;
    if (!exists && !options.update)
        return LockMissing(path, report);
    const Severity severity =
        options.update && options.acceptRenumbering ? Severity::Warning : Severity::Error;
    Differences diff;
    for (const ClassDecl &c : classes) {
        const auto locked = lock.find(c.name);
        if (locked == lock.end())
            diff.additions += 1 + int(c.errors.size());
        else
            CompareClass(c, locked->second, severity, diff, report);
    }
    CompareVanished(classes, lock, path, severity, diff, report);

    if (!options.update || (diff.additions == 0 && diff.changes == 0))
        return;
    if (diff.changes > 0 && !options.acceptRenumbering) {
        Add(report, Severity::Error, {path, 0}, Say(Msg::LockNotUpdated));
        return;
    }
    if (Fails(report, options.werror) || !WriteLock(path, LockText(classes), report))
        return;
    report.closing.push_back(Say(Msg::LockUpdated, {Printable(path), std::to_string(diff.additions),
                                                    std::to_string(diff.changes)}));
}

bool ReadLockedCodes(const std::string &path, std::vector<LockedCode> &codes, Report &report)
{
    Lock lock;
    bool exists;
    if (!ReadLock(path, lock, &exists, report))
        return false;
    if (!exists) {
        LockMissing(path, report);
        return false;
    }
    std::vector<std::pair<int, LockedCode>> byLine;
    for (const auto &[className, locked] : lock)
        for (const auto &[error, e] : locked.errors)
            byLine.push_back({e.line, {className, error, e.code}});
    std::sort(byLine.begin(), byLine.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &entry : byLine)
        codes.push_back(std::move(entry.second));
    return true;
}

} // namespace tarvik::check
