/*
 * Logger - the hand-off of reports to the system log socket when TarvikInit's logger
 * flag is set.
 *
 * The library keeps one socket of its own instead of openlog/syslog, which would replace
 * the program's own syslog identity, options and facility, and which block while the
 * daemon's queue is full. The socket is shared by every thread and by forked children;
 * it is non-blocking and never at descriptor 0, 1 or 2. A datagram socket, which every
 * syslog daemon and the journal offer, is created once and reconnected in place, which a
 * datagram socket allows at any time, when the daemon behind the path has been
 * restarted. Where the path holds a stream socket instead (a syslog daemon's stream
 * source), the library connects a stream socket, replaced when its connection ends. The
 * logger lock (ErrMutex.h) orders the calls on it; it is held only around calls that
 * return at once, never while waiting.
 *
 * A program that closes descriptors it did not open may close the socket and reuse its
 * number; the socket is therefore known by its number and its inode, checked before
 * every send, so that a record never goes down a descriptor of the program's.
 */
#include "Logger.h"

#include "Diagnostic.h"
#include "ErrMutex.h"
#include "LogRecord.h"
#include "OwnDescriptor.h"
#include "Settings.h"
#include "TextBuffer.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvik
{
namespace
{

/*
 * The socket, its inode and its type, under the logger lock (ErrMutex.h); -1 before it is
 * opened. The type is that of the socket at the path: a datagram socket, as every syslog
 * daemon and the journal offer, until a connection finds a stream socket there.
 */
int SocketFd = -1;
ino_t SocketInode;
int SocketType = SOCK_DGRAM;

/* Records lost since the last one that was sent. */
std::atomic<unsigned long> LostRecords{0};

/*
 * Set when a wait for room ended with the queue still full, cleared by the next record
 * sent: while the daemon does not read, records are not held up one after the other.
 */
std::atomic<bool> Stalled{false};

/*
 * Set by the first record sent. Until then, a default socket that does not exist is no
 * logger at all (a host without a system logger), and records to it are not losses.
 */
std::atomic<bool> Reached{false};

/* Connects fd to the system log socket; false, with errno set, when nobody listens there. */
bool Connect(int fd)
{
    const LoggerSettings &settings = ReadLoggerSettings();
    return connect(fd, reinterpret_cast<const sockaddr *>(&settings.address),
                   settings.addressLength) == 0;
}

/* Under the logger lock: whether SocketFd is still the library's socket. */
bool SocketIsOurs()
{
    struct stat st;
    return SocketFd >= 0 && fstat(SocketFd, &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_ino == SocketInode;
}

/*
 * Under the logger lock: opens a socket of SocketType, never at descriptor 0, 1 or 2,
 * unconnected, in place of the earlier one (closed if the program has not taken its
 * number); -1, with errno set, when none can be opened.
 */
int NewSocket()
{
    if (SocketIsOurs())
        close(SocketFd);
    SocketFd = -1;
    const int fd =
        AboveStandardStreams(socket(AF_UNIX, SocketType | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    SocketFd = fd;
    SocketInode = st.st_ino;
    return fd;
}

/*
 * Under the logger lock: the logger's socket, opened and connected on first use, and again
 * when the program has closed it (its number then belongs to the program and is left
 * alone); -1, with errno set, when none can be opened.
 */
int Socket()
{
    if (SocketIsOurs())
        return SocketFd;
    const int fd = NewSocket();
    if (fd >= 0)
        Connect(fd); /* a daemon that is not there yet is connected to by the first send */
    return fd;
}

/*
 * Under the logger lock: connects the socket anew, *fd; a stream socket is replaced, for
 * a stream connection, once ended, cannot be made again. False, with errno set, when
 * nobody listens.
 */
bool Reconnect(int *fd)
{
    if (SocketType == SOCK_STREAM)
        *fd = NewSocket();
    return *fd >= 0 && Connect(*fd);
}

/*
 * Under the logger lock: sends the record once, without waiting; 0 or the errno of the
 * failure. On a stream a record ends with a NUL byte, as the C library's syslog(3) ends
 * it there (the TextBuffer of the record holds that terminator). A record that a stream
 * takes only in part (Linux takes up to 32 KiB whole or not at all, and the syslog forms'
 * records are smaller) ends the connection, lest the daemon read the next one as its
 * rest.
 */
int SendOnce(int fd, std::string_view record)
{
    const std::size_t size = record.size() + (SocketType == SOCK_STREAM ? 1 : 0);
    ssize_t sent;
    while ((sent = send(fd, record.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL)) < 0)
        if (errno != EINTR)
            return errno;
    if (std::size_t(sent) == size)
        return 0;
    NewSocket();
    return EIO;
}

constexpr bool QueueFull(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS;
}

/* Failures that a new connection may cure: no daemon yet, or the one connected to has gone. */
constexpr bool Disconnected(int err)
{
    return err == ENOTCONN || err == ECONNREFUSED || err == ECONNRESET || err == EPIPE ||
           err == EDESTADDRREQ;
}

long MillisecondsSince(const timespec &start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

/*
 * Sends the record once without waiting, reconnecting once when the daemon has gone, and
 * once more with a socket of the other type when the path holds one; *fd is the socket.
 * Returns 0 or the errno of the failure.
 */
int Attempt(std::string_view record, int *fd)
{
    LockLoggerSocket();
    *fd = Socket();
    int err = *fd < 0 ? errno : SendOnce(*fd, record);
    if (Disconnected(err))
        err = Reconnect(fd) ? SendOnce(*fd, record) : errno;
    if (err == EPROTOTYPE && ReadLoggerSettings().format != LogFormat::Journal) {
        /* The socket at the path is of the other type: a syslog daemon's stream socket
           (or, after a restart, a datagram socket again). The journal's is datagram only. */
        SocketType = SocketType == SOCK_DGRAM ? SOCK_STREAM : SOCK_DGRAM;
        *fd = NewSocket();
        err = *fd >= 0 && Connect(*fd) ? SendOnce(*fd, record) : errno;
    }
    UnlockLoggerSocket();
    return err;
}

/*
 * Sends the record, waiting up to the configured bound, unlocked, while the socket's
 * queue is full, unless an earlier wait found that the daemon does not read. Returns 0
 * or the errno of the failure.
 */
int Deliver(std::string_view record)
{
    int fd;
    int err = Attempt(record, &fd);
    if (!QueueFull(err) || Stalled.load())
        return err;
    const int waitMs = ReadLoggerSettings().waitMs;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long left = waitMs; QueueFull(err) && left > 0; left = waitMs - MillisecondsSince(start)) {
        pollfd room = {fd, POLLOUT, 0};
        poll(&room, 1, int(left));
        err = Attempt(record, &fd); /* after a timeout too: the wait may have been descheduled */
    }
    if (QueueFull(err))
        Stalled.store(true);
    return err;
}

/* Why a record was lost, for the diagnostic. */
const char *LossCause(int err)
{
    if (QueueFull(err))
        return "file d'attente pleine";
    if (Disconnected(err) || err == ENOENT)
        return "aucun demon a l'ecoute";
    if (err == ENOMEM)
        return "memoire insuffisante";
    if (err == EMSGSIZE)
        return "enregistrement trop long";
    return "erreur d'envoi";
}

/*
 * Counts a record sent (err 0) or lost, with a diagnostic at each end of a run of losses;
 * a record to a default socket that has never been there is no loss.
 */
void Account(int err)
{
    if (err == ENOENT && !Reached.load() && !ReadLoggerSettings().named)
        return;
    if (err == 0) {
        Reached.store(true);
        Stalled.store(false);
        if (const unsigned long lost = LostRecords.exchange(0))
            Diagnostic(
                "Tarvik - ErrSend() : Journal systeme de retour (%s) : %lu enregistrement(s) "
                "perdu(s)\n",
                ReadLoggerSettings().address.sun_path, lost);
    } else if (LostRecords.fetch_add(1) == 0) {
        Diagnostic("Tarvik - ErrSend() : Journal systeme injoignable (%s : %s, errno %d) : "
                   "enregistrements perdus jusqu'a son retour\n",
                   ReadLoggerSettings().address.sun_path, LossCause(err), err);
    }
}

} // namespace

void StartLogger()
{
    if (ReadLoggerSettings().addressLength != 0) {
        LockLoggerSocket();
        Socket();
        UnlockLoggerSocket();
    }
}

void LogReport(const T_ErrMsg &m, const ReportTime &when)
{
    const LoggerSettings &settings = ReadLoggerSettings();
    if (settings.addressLength == 0)
        return; /* TarvikInit said so */
    TextBuffer record(kLogRecordSize);
    int err = ENOMEM;
    if (record.ok() && AppendLogRecord(record, settings, m, when))
        err = Deliver(record.view());
    Account(err);
}

int ProbeLogger(bool *stream)
{
    int err = ENAMETOOLONG; /* the settings could not keep the path */
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        if (ReadLoggerSettings().addressLength == 0)
            break;
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return errno;
        err = Connect(fd) ? 0 : errno;
        close(fd);
        *stream = type == SOCK_STREAM;
        if (err != EPROTOTYPE)
            break;
    }
    return err;
}

} // namespace tarvik
