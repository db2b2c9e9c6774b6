/*
 * ProbeText.h - errprobe's own texts in French and in English (ToolText.h): its --help.
 * Its questions stay in French whatever the language: scripts answer them.
 */
#ifndef TARVIK_PROBETEXT_H
#define TARVIK_PROBETEXT_H

#include "ToolText.h"

namespace tarvik::probe
{

enum class Msg { Help };

inline constexpr tooltext::Message<Msg> kMessages[] = {
    {Msg::Help,
     "\nUsage : errprobe\n"
     "\n        demande le nom d'application, le code et le type d'erreur (en decimal),\n"
     "        les champs \"source\" et \"extra info\", puis envoie le message d'erreur\n"
     "\n        errprobe --help     affiche ce texte\n"
     "        errprobe --version  affiche la version\n",
     "\nUsage: errprobe\n"
     "\n        asks for the application name, the error code and type (in decimal),\n"
     "        the \"source\" and \"extra info\" fields, then sends the error message\n"
     "\n        errprobe --help     prints this text\n"
     "        errprobe --version  prints the version\n"},
};
static_assert(tooltext::InIdOrder(kMessages));

inline std::string Say(Msg id, std::initializer_list<std::string_view> args = {})
{
    return tooltext::Say(kMessages, id, args);
}

} // namespace tarvik::probe

#endif
