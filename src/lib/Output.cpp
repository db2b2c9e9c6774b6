/*
 * Output - the library's writes of reports and diagnostics.
 */
#include "Output.h"

#include "Diagnostic.h"
#include "ErrDispatch.h"
#include "ErrMutex.h"
#include "Settings.h"
#include "TextBuffer.h"
#include "TextScan.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <poll.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <stdio_ext.h>
#endif

namespace tarvik
{
namespace
{

/* Waits until fd can take more bytes; false when the wait itself fails. */
bool WaitWritable(int fd)
{
    pollfd p = {fd, POLLOUT, 0};
    for (;;) {
        /* Ready, or hung up or in error: the next write tells which. */
        if (poll(&p, 1, -1) > 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

/*
 * Writes all of text to fd: again after an interruption, the rest after a partial write,
 * and, on a non-blocking descriptor that is full, once it takes more. False when a write
 * fails otherwise.
 */
bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(std::size_t(n));
        } else if (n == 0) {
            errno = EIO; /* nothing taken, nothing said: do not spin */
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitWritable(fd))
                return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

/*
 * The last byte that the program has put in the byte stream out and that is not written
 * yet; -1 when there is none, or when the C library does not show it (a wide stream's
 * text, any C library but the GNU one).
 */
int PendingTail(FILE *out)
{
#if defined(__GLIBC__)
    if (out->_IO_write_ptr > out->_IO_write_base && fwide(out, 0) <= 0)
        return static_cast<unsigned char>(out->_IO_write_ptr[-1]);
#else
    (void)out;
#endif
    return -1;
}

/*
 * Writes out what the program had buffered on the stream out (descriptor fd), so that it
 * comes before the library's text. With the GNU C library, the pending bytes of a byte
 * stream lie between two public fields of the FILE: they are written here with WriteAll
 * and then dropped from the stream, because stdio's own flush would throw them away
 * after an EINTR or EAGAIN. Whatever remains (a wide stream's text, any other C library,
 * or bytes whose write failed) is left to fflush, which then discards failed bytes and
 * sets the stream's error indicator, as stdio always does. It costs no system call when
 * nothing is pending.
 */
void FlushPending(FILE *out, int fd)
{
#if defined(__GLIBC__)
    const char *pending = out->_IO_write_base;
    const std::size_t count = std::size_t(out->_IO_write_ptr - out->_IO_write_base);
    if (count > 0 && fwide(out, 0) <= 0 && WriteAll(fd, {pending, count}))
        __fpurge(out);
#else
    (void)fd;
#endif
    fflush(out);
}

/* Where the output goes: a stream of the C library and a descriptor, either may be missing. */
struct Target {
    FILE *stream; /* the stream whose buffered bytes come first, or NULL */
    int fd;       /* its descriptor, or -1 for a stream that has none */
};

/* The output now: the stdout stream, or the descriptor set, with the stream that is on it. */
Target OutputTarget()
{
    const int fd = ReadOutputSettings().fd;
    if (fd == kStandardOutput)
        return {stdout, fileno(stdout)};
    for (FILE *stream : {stdout, stderr})
        if (fileno(stream) == fd)
            return {stream, fd};
    return {nullptr, fd};
}

void LockTarget(const Target &target)
{
    if (target.stream)
        flockfile(target.stream);
    else
        LockOutputDescriptor();
}

void UnlockTarget(const Target &target)
{
    if (target.stream)
        funlockfile(target.stream);
    else
        UnlockOutputDescriptor();
}

/* Under the target's lock: writes text, after a newline when openLine. */
bool WriteLocked(const Target &target, bool openLine, std::string_view text)
{
    if (target.fd < 0) /* a stream without a descriptor: through the stream itself */
        return (!openLine || fputc('\n', target.stream) != EOF) &&
               fwrite(text.data(), 1, text.size(), target.stream) == text.size() &&
               fflush(target.stream) == 0;
    if (target.stream)
        FlushPending(target.stream, target.fd);
    return (!openLine || WriteAll(target.fd, "\n")) && WriteAll(target.fd, text);
}

/*
 * A JSON diagnostic when no memory is left for its escapes: the text alone, each byte
 * that is not printable ASCII, and each quote and backslash, shown as '?'.
 */
void WritePlainJsonDiagnostic(std::string_view text)
{
    char object[sizeof "{\"diagnostic\":\"\"}\n" + 511];
    std::size_t n = CopyView(object, "{\"diagnostic\":\"");
    for (const char c : Head(text, 511)) {
        const bool plain = c >= ' ' && c < 0x7F && c != '"' && c != '\\';
        if (c != '\n')
            object[n++] = plain ? c : '?';
    }
    n += CopyView(object + n, "\"}\n");
    WriteOutput({object, n}, Line::Own);
}

} // namespace

bool WriteOutput(std::string_view text, Line line)
{
    const Target target = OutputTarget(); /* before the lock: the first read may print */
    LockTarget(target);
    const int tail = target.stream ? PendingTail(target.stream) : -1;
    const bool written = WriteLocked(target, line == Line::Own && tail >= 0 && tail != '\n', text);
    UnlockTarget(target);
    return written;
}

void Diagnostic(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0)
        return;
    const std::string_view line(text, std::min(std::size_t(n), sizeof text - 1));
    if (ReadOutputSettings().form != OutputForm::Json) {
        WriteOutput(line);
        return;
    }
    TextBuffer json(kJsonDiagnosticSize);
    if (!json.ok())
        return WritePlainJsonDiagnostic(line);
    AppendJsonDiagnostic(json, line);
    WriteOutput(json.view(), Line::Own);
}

} // namespace tarvik
