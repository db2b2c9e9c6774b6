/*
 * Language.h - which languages a program's texts are looked up in, from the locale
 * variables: the one rule that the library (its translated catalogues) and the programs
 * (their own messages) share. Header-only, so that the compiler, which links nothing of
 * the library, follows it too. Callers read the variables; this reads their values.
 *
 *   TARVIK_CFG_LANG          set (even empty): its colon-separated list, alone
 *   LC_ALL, LC_MESSAGES,     otherwise the first of them that is set and not empty is the
 *   LANG                     locale; none, or C, POSIX or C.<codeset>, means no language
 *   LANGUAGE                 under any other locale, its colon-separated list, when not
 *                            empty, in place of the locale's own name
 *
 * Each entry ll_CC.codeset@modifier of a list stands for ll_CC@modifier, ll_CC and ll, in
 * that order; an entry C or POSIX (or C.<codeset>) ends the list, as it ends gettext's.
 * A name that cannot be a folder's (empty, "." or "..", holding "/", longer than
 * kLanguageNameMax bytes) is passed over, and so is one already listed, and an entry
 * without its language (_FR, .UTF-8).
 */
#ifndef TARVIK_LANGUAGE_H
#define TARVIK_LANGUAGE_H

#include "TextScan.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tarvik
{

/* Bytes of one language's name: the name of the folder that holds its catalogues. */
constexpr std::size_t kLanguageNameMax = 63;

/* Languages kept from one list; later ones are passed over. */
constexpr int kMaxLanguages = 16;

/* The languages to try, in order, before the default catalogues. */
struct LanguageList {
    int count = 0;
    char names[kMaxLanguages][kLanguageNameMax + 1];

    std::string_view Name(int i) const { return names[i]; }
};

/* The variables that choose the languages, as they are; NULL for one that is unset. */
struct LocaleVariables {
    const char *tarvikLang; /* TARVIK_CFG_LANG */
    const char *language;   /* LANGUAGE */
    const char *lcAll;      /* LC_ALL */
    const char *lcMessages; /* LC_MESSAGES */
    const char *lang;       /* LANG */
};

/* The variable whose value chose the languages. */
enum class LanguageSource { None, TarvikCfgLang, Language, LcAll, LcMessages, Lang };

inline const char *LanguageSourceName(LanguageSource source)
{
    constexpr const char *kNames[] = {"",       "TARVIK_CFG_LANG", "LANGUAGE",
                                      "LC_ALL", "LC_MESSAGES",     "LANG"};
    return kNames[int(source)];
}

/* The languages and where they come from (value: the deciding variable's, or NULL). */
struct LanguageChoice {
    LanguageList list;
    LanguageSource source = LanguageSource::None;
    const char *value = nullptr;
};

/* The language part of a locale name: up to the first '_', '.' or '@'. */
constexpr std::string_view LanguagePart(std::string_view locale)
{
    return Head(locale, locale.find_first_of("_.@"));
}

/* Whether a locale name stands for no language: empty, C or POSIX, with or without a
   codeset or a modifier (C.UTF-8). */
constexpr bool IsNoLanguage(std::string_view locale)
{
    const std::string_view name = Head(locale, locale.find_first_of(".@"));
    return locale.empty() || name == "C" || name == "POSIX";
}

/* Whether name can name a language's folder: 1 to kLanguageNameMax bytes, no "/", not
   "." or "..". */
constexpr bool IsLanguageName(std::string_view name)
{
    return !name.empty() && name.size() <= kLanguageNameMax &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           name != "." && name != "..";
}

/* Adds name to list unless it is there, cannot name a folder, or the list is full. */
inline void AddLanguage(LanguageList &list, std::string_view name)
{
    if (!IsLanguageName(name) || list.count == kMaxLanguages)
        return;
    for (int i = 0; i < list.count; ++i)
        if (list.Name(i) == name)
            return;
    char *to = list.names[list.count++];
    to[CopyView(to, name)] = '\0';
}

/* Adds the forms of one entry ll_CC.codeset@modifier: ll_CC@modifier, ll_CC, ll; nothing
   for an entry without its language ll. */
inline void AddLanguageEntry(LanguageList &list, std::string_view entry)
{
    if (LanguagePart(entry).empty())
        return;
    const std::size_t at = entry.find('@');
    const std::string_view modifier = Tail(entry, at);
    const std::string_view name = Head(entry, at);               /* ll_CC.codeset */
    const std::string_view country = Head(name, name.find('.')); /* ll_CC */
    char form[kLanguageNameMax + 1];
    if (!modifier.empty() && country.size() + modifier.size() <= kLanguageNameMax) {
        const std::size_t n = CopyView(form, country);
        AddLanguage(list, {form, n + CopyView(form + n, modifier)});
    }
    AddLanguage(list, country);
    AddLanguage(list, LanguagePart(entry));
}

/* Adds the languages of a colon-separated list; an entry that stands for no language
   ends it. */
inline void AddLanguages(LanguageList &list, std::string_view entries)
{
    while (!entries.empty()) {
        const std::size_t colon = entries.find(':');
        const std::string_view entry = Head(entries, colon);
        entries = Tail(entries, colon == std::string_view::npos ? colon : colon + 1);
        if (entry.empty())
            continue;
        if (IsNoLanguage(entry))
            return;
        AddLanguageEntry(list, entry);
    }
}

/* The languages that vars choose, by the rules at the top of this file. */
inline LanguageChoice ChooseLanguages(const LocaleVariables &vars)
{
    LanguageChoice choice;
    if (vars.tarvikLang) {
        choice.source = LanguageSource::TarvikCfgLang;
        choice.value = vars.tarvikLang;
        AddLanguages(choice.list, vars.tarvikLang);
        return choice;
    }
    const struct {
        const char *value;
        LanguageSource source;
    } locales[] = {{vars.lcAll, LanguageSource::LcAll},
                   {vars.lcMessages, LanguageSource::LcMessages},
                   {vars.lang, LanguageSource::Lang}};
    for (const auto &locale : locales) {
        if (!locale.value || !*locale.value)
            continue;
        choice.source = locale.source;
        choice.value = locale.value;
        if (IsNoLanguage(locale.value))
            return choice;
        if (vars.language && *vars.language) {
            choice.source = LanguageSource::Language;
            choice.value = vars.language;
        }
        AddLanguages(choice.list, choice.value);
        return choice;
    }
    return choice;
}

} // namespace tarvik

#endif
