/*
 * CompileText.h - TarvikCompile's own texts in French and in English (ToolText.h): its
 * --help. Its diagnostics, and the usage that a run without an argument prints, stay in
 * French whatever the language: scripts and tests read them.
 */
#ifndef TARVIK_COMPILETEXT_H
#define TARVIK_COMPILETEXT_H

#include "ToolText.h"

namespace tarvik::compile
{

enum class Msg { Usage, HelpOptions };

inline constexpr tooltext::Message<Msg> kMessages[] = {
    {Msg::Usage,
     "\nUsage : TarvikCompile filename\n"
     "\n        avec filename = nom du fichier a compiler\n",
     "\nUsage: TarvikCompile filename\n"
     "\n        compiles the catalogue source filename into the current directory\n"},
    {Msg::HelpOptions,
     "\n        TarvikCompile --help     affiche ce texte\n"
     "        TarvikCompile --version  affiche la version\n",
     "\n        TarvikCompile --help     prints this text\n"
     "        TarvikCompile --version  prints the version\n"},
};
static_assert(tooltext::InIdOrder(kMessages));

inline std::string Say(Msg id, std::initializer_list<std::string_view> args = {})
{
    return tooltext::Say(kMessages, id, args);
}

} // namespace tarvik::compile

#endif
