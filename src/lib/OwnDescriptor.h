/*
 * OwnDescriptor.h - the descriptors that the library opens for itself never take 0, 1
 * or 2 (internal to the library).
 *
 * A program that closes standard output and opens a file in its place, or a daemon
 * started with those descriptors closed, expects its next open to get the lowest number.
 * Were a socket or a file of the library's sitting at 1, the program's own output and
 * the library's reports would go there instead.
 */
#ifndef TARVIK_OWNDESCRIPTOR_H
#define TARVIK_OWNDESCRIPTOR_H

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tarvik
{

/*
 * Takes a descriptor that the library has just opened: returned as it is when it is
 * above 2 (or -1), otherwise moved to the lowest free number from 3 on, close-on-exec.
 * -1, with errno set and fd closed, when no such number is free.
 */
inline int AboveStandardStreams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int err = errno;
    close(fd);
    errno = err;
    return moved;
}

} // namespace tarvik

#endif
