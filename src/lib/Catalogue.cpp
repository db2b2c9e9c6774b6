/*
 * Catalogue - reading compiled catalogues in the pieces that a 512-byte fgets gives,
 * from one descriptor and the caller's buffer: no stdio stream, no heap allocation.
 */
#include "Catalogue.h"

#include "InputFile.h"
#include "TextScan.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tarvik
{
namespace
{

/* The position of the first NUL byte of r.buf at or after from, or r.end. */
std::size_t FindNul(const CatalogueReader &r, std::size_t from)
{
    const auto *nul = static_cast<const char *>(memchr(r.buf + from, '\0', r.end - from));
    return nul ? std::size_t(nul - r.buf) : r.end;
}

/*
 * Reads up to n bytes into to from where the reader stands. Files are read with pread at
 * the reader's offset: it costs what read costs, and it fails with ESPIPE on a descriptor
 * without offsets, which catches a FIFO or a socket without a system call more per
 * lookup. Such a descriptor, or one whose read would block, is settled once (InputFile.h):
 * a FIFO or a socket is refused; any other device is made blocking and, when it has no
 * offsets, read in sequence, as after a plain open.
 */
ssize_t ReadMore(CatalogueReader &r, char *to, std::size_t n)
{
    for (;;) {
        const ssize_t got = r.sequential ? read(r.fd, to, n) : pread(r.fd, to, n, r.offset);
        if (got >= 0) {
            r.offset += got;
            return got;
        }
        if (errno == EINTR)
            continue;
        if (r.settled || (errno != ESPIPE && errno != EAGAIN))
            return -1;
        r.sequential = errno == ESPIPE;
        r.settled = true;
        if (!SettleInput(r.fd))
            return -1;
    }
}

/* The first read of a file: a scan that stops at an entry near the top reads no more
 * than a stdio stream would; later reads fill the buffer. */
constexpr std::size_t kFirstRead = 4096;

/* Moves the unread bytes to the front of the buffer and reads more behind them. */
void Refill(CatalogueReader &r)
{
    memmove(r.buf, r.buf + r.begin, r.end - r.begin);
    r.end -= r.begin;
    r.begin = 0;
    const std::size_t room = sizeof(ReadBuffer) - r.end;
    const ssize_t n = ReadMore(r, r.buf + r.end, r.offset == 0 ? std::min(room, kFirstRead) : room);
    if (n > 0)
        r.end += std::size_t(n);
    r.atEnd = n <= 0;
    r.failed = n < 0;
    r.nul = FindNul(r, 0);
}

} // namespace

CatalogueReader::~CatalogueReader()
{
    if (fd >= 0)
        close(fd);
}

bool OpenCatalogue(CatalogueReader &r, const char *path)
{
    r.fd = OpenInput(path);
    r.failed = r.fd == kRefusedInput;
    return r.fd >= 0 || r.failed;
}

std::size_t PieceLength(std::string_view bytes, bool atEnd)
{
    const std::size_t span = std::min(bytes.size(), kPieceBytes);
    const auto *nl = static_cast<const char *>(memchr(bytes.data(), '\n', span));
    if (nl)
        return std::size_t(nl - bytes.data()) + 1;
    return bytes.size() >= kPieceBytes || atEnd ? span : 0;
}

bool NextPiece(CatalogueReader &r, std::string_view &piece)
{
    for (;;) {
        const char *start = r.buf + r.begin;
        const std::size_t avail = r.end - r.begin;
        if (r.failed || (avail == 0 && r.atEnd))
            return false;
        if (const std::size_t len = PieceLength({start, avail}, r.atEnd)) {
            const std::size_t pieceEnd = r.begin + len;
            /* NUL bytes are rare: they are searched once per buffer, not once per line. */
            piece = std::string_view(start, std::min(r.nul, pieceEnd) - r.begin);
            if (r.nul < pieceEnd)
                r.nul = FindNul(r, pieceEnd);
            r.lineNum += r.lineEnded;
            r.pieceStartsLine = r.lineEnded;
            r.lineEnded = r.buf[pieceEnd - 1] == '\n';
            /* buf holds the bytes read last, up to r.offset */
            r.pieceOffset = r.offset - off_t(r.end - r.begin);
            r.begin = pieceEnd;
            return true;
        }
        Refill(r);
    }
}

} // namespace tarvik
