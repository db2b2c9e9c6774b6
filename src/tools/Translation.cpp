/*
 * Translation - a translation held to the reference sources, class by class and error by
 * error at the same places.
 */
#include "Translation.h"

#include "CheckText.h"
#include "Language.h"
#include "Reference.h"

#include <algorithm>

namespace tarvik::check
{
namespace
{

/* The class of classes named name, or NULL. */
const ClassDecl *FindClass(const std::vector<ClassDecl> &classes, const std::string &name)
{
    const auto it = std::find_if(classes.begin(), classes.end(),
                                 [&](const ClassDecl &c) { return c.name == name; });
    return it == classes.end() ? nullptr : &*it;
}

/* The place of the error named name in c, or npos. */
std::size_t PlaceOf(const ClassDecl &c, const std::string &name)
{
    for (std::size_t i = 0; i < c.errors.size(); ++i)
        if (c.errors[i].name == name)
            return i;
    return std::string::npos;
}

/* The files of t, for the findings that name the translation. */
std::string FilesOf(const Translation &t)
{
    std::string files;
    for (const std::string &file : t.files)
        files += (files.empty() ? "" : ", ") + Printable(file);
    return files;
}

/* What the check of one translation gathers. */
struct Checking {
    const Translation &t;
    Report &report;
    TranslationCheck result;

    /* Records the reference error e of class c in the state given. */
    void Record(const ClassDecl &c, const ErrorDecl &e, const ErrorDecl *translation,
                TranslationState state)
    {
        result.errors.push_back({&c, &e, translation, state});
        ++(state == TranslationState::Translated ? result.translated
           : state == TranslationState::Stale    ? result.stale
                                                 : result.missing);
    }

    /* Records the errors of c from the place `from` on as missing; with warn, a warning
       for each, at its place in the reference. */
    void Missing(const ClassDecl &c, std::size_t from, bool warn)
    {
        for (std::size_t i = from; i < c.errors.size(); ++i) {
            const ErrorDecl &e = c.errors[i];
            if (e.text.empty())
                continue;
            if (warn)
                Add(report, Severity::Warning, e.at,
                    Say(Msg::NoTranslation,
                        {Printable(t.language), Printable(c.name), e.name, FilesOf(t)}));
            Record(c, e, nullptr, TranslationState::Missing);
        }
    }

    /* Records the reference error e of class c and its translation tr at the same place. */
    void Compare(const ClassDecl &c, const ErrorDecl &e, const ErrorDecl &tr)
    {
        if (e.text.empty())
            return; /* nothing to translate */
        const std::string cls = Printable(c.name);
        if (tr.text.empty()) {
            Add(report, Severity::Warning, tr.at, Say(Msg::EmptyTranslation, {cls, e.name}));
            return Record(c, e, &tr, TranslationState::Missing);
        }
        if (tr.hasFrom && tr.from == e.text)
            return Record(c, e, &tr, TranslationState::Translated);
        Finding &d = tr.hasFrom ? Add(report, Severity::Warning, tr.at,
                                      Say(Msg::StaleTranslation,
                                          {cls, e.name, Printable(tr.from), Printable(e.text)}))
                                : Add(report, Severity::Warning, tr.at,
                                      Say(Msg::WithoutFrom, {cls, e.name}));
        d.noteAt = e.at;
        d.note = Say(Msg::ReferenceText, {cls, e.name});
        Record(c, e, &tr, TranslationState::Stale);
    }

    /*
     * Compares reference class c with its translation tc: the errors at the same places,
     * up to the first that is not the reference's (an error, after which the codes
     * differ: the rest counts as missing), then the errors of the translation beyond the
     * reference's (errors) or of the reference beyond the translation's (missing).
     */
    void CompareClass(const ClassDecl &c, const ClassDecl &tc)
    {
        const std::size_t common = std::min(c.errors.size(), tc.errors.size());
        for (std::size_t i = 0; i < common; ++i) {
            const ErrorDecl &tr = tc.errors[i];
            if (tr.name == c.errors[i].name) {
                Compare(c, c.errors[i], tr);
                continue;
            }
            const std::size_t place = PlaceOf(c, tr.name);
            if (place == std::string::npos) {
                Add(report, Severity::Error, tr.at,
                    Say(Msg::ErrorNotInReference, {Printable(tc.name), tr.name}));
            } else {
                Finding &d = Add(
                    report, Severity::Error, tr.at,
                    Say(Msg::ErrorMisplaced, {Printable(tc.name), tr.name, std::to_string(i + 1),
                                              std::to_string(place + 1), HexCode(tr.code),
                                              HexCode(c.errors[place].code)}));
                d.noteAt = c.errors[place].at;
                d.note = Say(Msg::InTheReference, {Printable(c.name) + "." + tr.name});
            }
            return Missing(c, i, false);
        }
        for (std::size_t i = common; i < tc.errors.size(); ++i)
            Add(report, Severity::Error, tc.errors[i].at,
                Say(Msg::ErrorNotInReference, {Printable(tc.name), tc.errors[i].name}));
        Missing(c, common, true);
    }
};

} // namespace

bool IsTranslationLanguage(std::string_view name)
{
    return IsLanguageName(name) && !IsNoLanguage(name) && name.find(':') == std::string_view::npos;
}

bool AddTranslationArg(std::string_view arg, std::vector<Translation> &translations)
{
    const std::size_t equals = arg.find('=');
    if (equals == std::string_view::npos || equals + 1 == arg.size() ||
        !IsTranslationLanguage(arg.substr(0, equals)))
        return false;
    const std::string language(arg.substr(0, equals));
    auto it = std::find_if(translations.begin(), translations.end(),
                           [&](const Translation &t) { return t.language == language; });
    if (it == translations.end())
        it = translations.insert(translations.end(), {language, {}});
    it->files.emplace_back(arg.substr(equals + 1));
    return true;
}

TranslationCheck CheckTranslation(const std::vector<ClassDecl> &reference, const Translation &t,
                                  std::vector<ClassDecl> classes, Report &report)
{
    Checking check{t, report, {}};
    check.result.classes = std::move(classes);
    const std::vector<ClassDecl> &translated = check.result.classes;
    for (const ClassDecl &tc : translated)
        if (!FindClass(reference, tc.name))
            Add(report, Severity::Error, tc.at,
                Say(Msg::ClassNotInReference, {Printable(tc.name)}));
    for (const ClassDecl &c : reference) {
        const ClassDecl *tc = FindClass(translated, c.name);
        if (!tc) {
            Add(report, Severity::Warning, c.at,
                Say(Msg::ClassNotTranslated,
                    {Printable(t.language), Printable(c.name), FilesOf(t)}));
            check.Missing(c, 0, false);
        } else if (tc->number != c.number) {
            Finding &d =
                Add(report, Severity::Error, tc->at,
                    Say(Msg::ClassNumberNotReference,
                        {Printable(c.name), std::to_string(tc->number), std::to_string(c.number)}));
            d.noteAt = c.at;
            d.note = Say(Msg::InTheReference, {Printable(c.name)});
            check.Missing(c, 0, false);
        } else {
            check.CompareClass(c, *tc);
        }
    }
    report.closing.push_back(Say(
        Msg::Coverage, {Printable(t.language), FilesOf(t), std::to_string(check.result.translated),
                        std::to_string(check.result.stale), std::to_string(check.result.missing)}));
    return std::move(check.result);
}

} // namespace tarvik::check
