/*
 * Lookup - the class walk and the catalogue lookup that give an error code its text:
 * from the catalogue's index when one holds for the file as it is (CatalogueIndex.h),
 * else by a scan of the file, which collects the index on the way.
 */
#include "Lookup.h"

#include "Catalogue.h"
#include "CatalogueIndex.h"
#include "ConfigFile.h"
#include "LanguageFolders.h"
#include "TextScan.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace tarvik
{
namespace
{

/* Copies the text of an entry piece into body, cut to its 1023 characters. */
void TakeText(std::string_view piece, char (&body)[1024])
{
    int code;
    std::string_view text;
    ParseEntry(piece, &code, &text);
    body[CopyView(body, Head(text, sizeof body - 1))] = '\0';
}

/* Whether piece, the first piece of a catalogue, begins with the header of errClass. */
bool HeaderFits(std::string_view piece, int errClass)
{
    char ident[20];
    const std::string_view header = CatalogueHeader(errClass, ident);
    return Head(piece, header.size()) == header;
}

/* Reads up to n bytes at offset of fd into to, again when interrupted; -1 after an error. */
ssize_t ReadAt(int fd, char *to, std::size_t n, std::uint64_t offset)
{
    ssize_t got;
    do
        got = pread(fd, to, n, off_t(offset));
    while (got < 0 && errno == EINTR);
    return got;
}

/* The piece at the front of the n bytes at `bytes`, cut as a scan cuts it (atEnd: they
 * end the file), its text ended at a NUL byte. */
std::string_view PieceOf(const char *bytes, std::size_t n, bool atEnd)
{
    return {bytes, strnlen(bytes, PieceLength({bytes, n}, atEnd))};
}

/* What the indexed answer reads at a time: a piece and the byte before it. */
constexpr std::size_t kAnswerRead = kPieceBytes + 1;

/*
 * Answers the lookup of code in the open catalogue fd from answer, the catalogue's index
 * for fd's identity, which puts the code's first entry piece at answer.offset, at the
 * start of a line. Everything the answer relies on is read from the file: its header,
 * checked for errClass; the newline before the entry's piece, and the piece, cut as a
 * scan would cut it, which must still declare the code. False when the index cannot
 * answer; the file must then be scanned.
 */
bool AnswerFromIndex(int fd, const IndexAnswer &answer, int errClass, int code, char (&body)[1024],
                     ReadBuffer &buffer, LookupEnd *end)
{
    const std::uint64_t size = std::uint64_t(answer.id.size);
    char *const head = buffer.bytes;
    const ssize_t got = ReadAt(fd, head, kAnswerRead, 0);
    if (got <= 0 || (std::size_t(got) < kAnswerRead && std::uint64_t(got) != size))
        return false;
    const std::size_t headLength = std::size_t(got);
    if (!HeaderFits(PieceOf(head, headLength, headLength == size), errClass)) {
        *end = LookupEnd::BadHeader;
        return true;
    }
    /* The piece and the byte before it: from the bytes read when they hold it whole. */
    const std::uint64_t from = answer.offset - 1;
    const char *bytes = head + kAnswerRead;
    std::size_t n;
    if (from + kAnswerRead <= headLength || (from < headLength && headLength == size)) {
        bytes = head + from;
        n = headLength - std::size_t(from);
    } else {
        const ssize_t more = ReadAt(fd, head + kAnswerRead, kAnswerRead, from);
        if (more <= 0 || (std::size_t(more) < kAnswerRead && from + std::uint64_t(more) != size))
            return false;
        n = std::size_t(more);
    }
    if (bytes[0] != '\n')
        return false;
    const std::string_view piece = PieceOf(bytes + 1, n - 1, from + n == size);
    if (piece.empty() || piece[0] != '.' || !EntryDeclares(piece, MakeEntryKey(code)))
        return false;
    TakeText(piece, body);
    *end = LookupEnd::Found;
    return true;
}

/* What a scan does besides the lookup: collect the index of a file that may be indexed
   now (id given), or drop the index of a small file that proves longer (small). */
struct Indexing {
    const FileIdentity *id = nullptr;
    bool small = false;
};

/*
 * Scans the catalogue open in r for request, as ScanCatalogue describes, with what
 * indexing asks: the index collected covers the file up to where the scan stops.
 */
CatalogueOutcome ReadCatalogue(CatalogueReader &r, const CatalogueRequest &request,
                               const Indexing &indexing, char (&body)[1024])
{
    std::string_view line;
    if (!NextPiece(r, line))
        return {r.failed ? LookupEnd::Unreadable : LookupEnd::Empty, errno};
    if (indexing.small && std::uint64_t(r.offset) > kScannedBytes)
        ForgetIndex(request.path);
    CatalogueTrace *const trace = request.trace;
    if (trace) {
        const std::string_view first = Head(Head(line, line.find('\n')), sizeof trace->header - 1);
        trace->header[CopyView(trace->header, first)] = '\0';
    }
    if (!HeaderFits(line, request.errClass))
        return {LookupEnd::BadHeader};
    IndexBuilder index(indexing.id);

    LookupEnd end = LookupEnd::NoEntry;
    const EntryKey key = MakeEntryKey(request.code ? *request.code : 0);
    while (NextPiece(r, line)) {
        if (line.empty() || line[0] != '.')
            continue;
        if (trace)
            ++trace->entries;
        index.AddEntry(line, std::uint64_t(r.pieceOffset), r.pieceStartsLine);
        if (request.code && end != LookupEnd::Found && EntryDeclares(line, key)) {
            TakeText(line, body);
            end = LookupEnd::Found;
            if (!trace) {
                index.Publish(request.path, std::uint64_t(NextPieceOffset(r)));
                return {end};
            }
            trace->entryLine = r.lineNum;
            const std::string_view shown = Head(line, line.size() - (line.back() == '\n'));
            trace->entry[CopyView(trace->entry, shown)] = '\0';
        }
    }
    if (!r.failed) {
        index.Publish(request.path, std::uint64_t(r.offset));
        return {end};
    }
    if (trace)
        trace->failed = true;
    /* The entry may lie behind the failure: not finding it proves nothing. */
    return {end == LookupEnd::Found ? end : LookupEnd::ReadError, errno};
}

/* The length of the class's directory at the front of entry's catalogue path, which ends
   with the class's file name; npos when it does not. */
std::size_t ClassDirLength(const T_ClassInfo &entry)
{
    const std::string_view catalogue = entry.FilePath;
    const std::string_view name = entry.PkgName;
    const std::size_t file = name.size() + kCatalogueSuffixLen;
    if (catalogue.size() < file ||
        Head(Tail(catalogue, catalogue.size() - file), name.size()) != name ||
        Tail(catalogue, catalogue.size() - kCatalogueSuffixLen) != kCatalogueSuffix)
        return std::string_view::npos;
    return catalogue.size() - file;
}

/*
 * Looks code up in the catalogues of entry's class in languages, in turn: the first that
 * begins with errClass's header and gives the code a text that is not empty gives body.
 * Returns the language's place in the list, or -1 (body empty) when none does. Only the
 * languages that have a folder in the class's directory are read.
 */
int FindTranslation(const T_ClassInfo &entry, int errClass, int code, const LanguageList &languages,
                    char (&body)[1024], ReadBuffer &buffer, TranslationTrace *translations)
{
    const std::size_t dir = ClassDirLength(entry);
    if (languages.count == 0 || dir == std::string_view::npos)
        return -1;
    TranslatedPathBuffer path;
    path[CopyView(path, Head(entry.FilePath, dir))] = '\0';
    const LanguageMask folders = LanguageFoldersIn(path, languages);
    for (int i = 0; i < languages.count; ++i) {
        if (!(folders & (LanguageMask(1) << i)) || !TranslatedPath(entry, languages.Name(i), path))
            continue;
        const CatalogueOutcome found = ScanCatalogue({path, errClass, &code}, body, buffer);
        if (translations) {
            TranslationTrace::Attempt &a = translations->at[i];
            a.tried = true;
            a.end = found.end;
            a.sysErr = found.sysErr;
            a.emptyText = found.end == LookupEnd::Found && body[0] == '\0';
            CopyBounded(a.path, path);
        }
        if (found.end == LookupEnd::Found && body[0] != '\0')
            return i;
        body[0] = '\0';
    }
    return -1;
}

} // namespace

CatalogueOutcome ScanCatalogue(const CatalogueRequest &request, char (&body)[1024],
                               ReadBuffer &buffer)
{
    CatalogueReader r(buffer);
    if (!OpenCatalogue(r, request.path))
        return {LookupEnd::CannotOpen, errno};
    /* A trace shows the file as a scan reads it: it never comes from the index. */
    if (!request.code || request.trace)
        return ReadCatalogue(r, request, {}, body);
    const int code = *request.code;
    const IndexAnswer answer = QueryIndex(request.path, code);
    const bool indexed = answer.kind != IndexAnswer::Kind::Unknown;
    if (indexed && std::uint64_t(answer.id.size) <= kScannedBytes)
        return ReadCatalogue(r, request, {nullptr, true}, body);
    FileIdentity id;
    const bool identified = r.fd >= 0 && ReadFileIdentity(r.fd, &id);
    const bool current = identified && indexed && SameIdentity(answer.id, id);
    LookupEnd end;
    if (current && answer.kind == IndexAnswer::Kind::Entry &&
        AnswerFromIndex(r.fd, answer, request.errClass, code, body, buffer, &end))
        return {end};
    /* An index of the whole file cannot grow: the scan collects nothing. */
    const bool whole = current && answer.covered == std::uint64_t(id.size);
    return ReadCatalogue(r, request, {identified && !whole ? &id : nullptr, false}, body);
}

bool TranslatedPath(const T_ClassInfo &entry, std::string_view language, TranslatedPathBuffer &path)
{
    const std::size_t dir = ClassDirLength(entry);
    if (dir == std::string_view::npos || !IsLanguageName(language))
        return false;
    const std::string_view catalogue = entry.FilePath;
    std::size_t n = CopyView(path, Head(catalogue, dir));
    n += CopyView(path + n, language);
    path[n++] = '/';
    n += CopyView(path + n, Tail(catalogue, dir));
    path[n] = '\0';
    return true;
}

LookupOutcome LookupCode(const T_ClassInfo *table, int code, const LanguageList &languages,
                         char (&body)[1024], ReadBuffer &buffer, CatalogueTrace *trace,
                         TranslationTrace *translations)
{
    LookupOutcome out;
    if (code == TARVIK_SYSTEM_ERROR) {
        out.end = LookupEnd::SystemError;
        return out;
    }
    out.errClass = ClassOfCode(code);
    out.entry = FindClass(table, out.errClass);
    /* A report names the class by its entry's name: an empty one reads as no class. */
    if (!out.entry || out.entry->PkgName[0] == '\0') {
        out.end = LookupEnd::NoClass;
        return out;
    }
    out.language =
        FindTranslation(*out.entry, out.errClass, code, languages, body, buffer, translations);
    if (out.language >= 0) {
        out.end = LookupEnd::Found;
        return out;
    }
    const CatalogueOutcome found =
        ScanCatalogue({out.entry->FilePath, out.errClass, &code, trace}, body, buffer);
    out.end = found.end;
    out.sysErr = found.sysErr;
    return out;
}

} // namespace tarvik
