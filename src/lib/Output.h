/*
 * Output.h - how the library writes its reports and diagnostics (internal to the library).
 *
 * Reports and diagnostics go through one path, to one output: standard output, or the
 * descriptor of TARVIK_CFG_OUTPUT_FD (Settings.h). The output may be a pipe that is full
 * for a moment, on a descriptor that is non-blocking, in a program whose signal handlers
 * interrupt system calls: stdio drops its buffer after a write that fails with EINTR or
 * EAGAIN, so the library writes its texts to the descriptor itself and keeps going until
 * every byte is out or the output really fails.
 */
#ifndef TARVIK_OUTPUT_H
#define TARVIK_OUTPUT_H

#include <string_view>

namespace tarvik
{

/* Where a text goes on the output's lines. */
enum class Line {
    AsIs, /* right after whatever came before */
    Own,  /* at the start of a line: after a newline if the program left a line open */
};

/*
 * Writes text on the output as one piece. When the output is the descriptor of standard
 * output or of standard error, that is under the stream's lock, so that no other thread's
 * report or stdio output comes in between, and after what the program itself had
 * buffered on the stream, which comes out first; with Line::Own a newline comes between
 * when those bytes end inside a line. Another descriptor is written under the library's
 * output lock (ErrMutex.h). A standard output with no descriptor at all (a memory
 * stream, a stream of the program's own functions) is written through the stream and
 * flushed.
 *
 * A write that is interrupted or partial is carried on; on a non-blocking descriptor
 * that is full the call waits until it takes more. Returns false when a write failed
 * otherwise (errno tells why). Neither the stream's buffering nor the descriptor's flags
 * are changed.
 */
bool WriteOutput(std::string_view text, Line line = Line::AsIs);

} // namespace tarvik

#endif
