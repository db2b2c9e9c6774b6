/*
 * TarvikCompile - compiles an error catalogue source into, for every class section, a C
 * header of R_<CLASS>_<ERROR> macros and a compiled catalogue (Compiler.cpp).
 */
#include "Compiler.h"

int main(int argc, char **argv)
{
    return tarvik::RunTarvikCompile(argc, argv);
}
