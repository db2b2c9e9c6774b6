/*
 * ToolText.h - the language in which the programs speak, and their messages in it.
 *
 * Each program keeps its own texts in one table of messages, each written once in
 * French and once in English, with numbered placeholders {1} to {9} for what varies
 * (words do not come in the same order in both languages). The programs speak English,
 * and French when the locale's languages ask for it first, by the rules by which the
 * library chooses its catalogues (Language.h): the first of them that is French or English
 * decides. Header-only, so that the compiler, which links nothing of the library, speaks
 * the same way. What the library prints, the compiler's diagnostics and the files that
 * the programs write are not these texts: they stay as they are.
 */
#ifndef TARVIK_TOOLTEXT_H
#define TARVIK_TOOLTEXT_H

#include "Language.h"

#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarvik::tooltext
{

enum class ToolLanguage { English, French };

/* The language the programs speak under languages: that of the first French or English
   one, English when there is none. */
inline ToolLanguage ChooseToolLanguage(const LanguageList &languages)
{
    for (int i = 0; i < languages.count; ++i) {
        const std::string_view language = LanguagePart(languages.Name(i));
        if (language == "fr")
            return ToolLanguage::French;
        if (language == "en")
            return ToolLanguage::English;
    }
    return ToolLanguage::English;
}

/* The language the programs speak, from the locale variables as they are now. */
inline ToolLanguage ReadToolLanguage()
{
    return ChooseToolLanguage(
        ChooseLanguages({getenv("TARVIK_CFG_LANG"), getenv("LANGUAGE"), getenv("LC_ALL"),
                         getenv("LC_MESSAGES"), getenv("LANG")})
            .list);
}

/* The language of the running program's messages: set once by main. */
inline ToolLanguage Spoken = ToolLanguage::English;

/* One message of a program's table, Id being the table's enumeration. */
template <typename Id>
struct Message {
    Id id;
    const char *french;
    const char *english;
};

/* Whether every message of table stands at the place of its id, so that Say can find it
   by its id. */
template <typename Id, std::size_t N>
constexpr bool InIdOrder(const Message<Id> (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i)
        if (std::size_t(table[i].id) != i)
            return false;
    return true;
}

/* pattern with {1} to {9} replaced by the arguments of those numbers; a placeholder
   without an argument stays as it is. */
inline std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args)
{
    std::string text;
    text.reserve(pattern.size() + 64);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool placeholder = pattern[i] == '{' && i + 2 < pattern.size() &&
                                 pattern[i + 1] >= '1' && pattern[i + 1] <= '9' &&
                                 pattern[i + 2] == '}' &&
                                 std::size_t(pattern[i + 1] - '1') < args.size();
        if (placeholder) {
            text += args.begin()[pattern[i + 1] - '1'];
            i += 2;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

/* The message id of table in the language spoken, filled with args. */
template <typename Id, std::size_t N>
std::string Say(const Message<Id> (&table)[N], Id id, std::initializer_list<std::string_view> args)
{
    const Message<Id> &m = table[std::size_t(id)];
    return Fill(Spoken == ToolLanguage::French ? m.french : m.english, args);
}

} // namespace tarvik::tooltext

#endif
