/*
 * Compiler.h - the catalogue compiler as a function, so that TarvikCompile's main and the
 * fuzz harness run the same code.
 */
#ifndef TARVIK_COMPILER_H
#define TARVIK_COMPILER_H

namespace tarvik
{

/*
 * Runs TarvikCompile with its command line (argv[0] the program's name): compiles the
 * source named by argv[1] into the current directory, or prints the usage, help or
 * version. Returns the program's exit status.
 */
int RunTarvikCompile(int argc, char **argv);

} // namespace tarvik

#endif
