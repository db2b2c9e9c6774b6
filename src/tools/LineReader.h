/*
 * LineReader.h - the lines of a file as TarvikCheck reads them: whole, however long,
 * with getline. A read that ends before the end of the file is a failure, never an end:
 * getline returns -1 both at the end and when it cannot have the memory for a long line,
 * and in the second case it sets no error flag on the stream, so only feof tells the two
 * apart.
 */
#ifndef TARVIK_LINEREADER_H
#define TARVIK_LINEREADER_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <sys/types.h>

namespace tarvik
{

class LineReader
{
  public:
    explicit LineReader(FILE *stream) : stream_(stream) {}
    ~LineReader() { std::free(buffer_); }
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    /* Reads the next line, its newline included when it has one, into *line (valid until
       the next call, and followed by a NUL byte); false at the end of the file and when
       the read failed. */
    bool Next(std::string_view *line)
    {
        const ssize_t n = getline(&buffer_, &capacity_, stream_);
        if (n > 0) {
            *line = {buffer_, std::size_t(n)};
            return true;
        }
        failure_ = std::feof(stream_) && !std::ferror(stream_) ? 0 : errno ? errno : EIO;
        return false;
    }

    /* After Next returned false: 0 at the end of the file, or the errno of the failed read. */
    int Failure() const { return failure_; }

  private:
    FILE *stream_;
    char *buffer_ = nullptr;
    std::size_t capacity_ = 0;
    int failure_ = 0;
};

} // namespace tarvik

#endif
