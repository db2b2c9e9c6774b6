// Every message of the programs' tables (ToolText.h) is written in both languages, with
// the same placeholders: a message that lacks its English or French form, or whose forms
// fill in different values, would print a wrong line in one of the languages.
#include "CheckText.h"
#include "CompileText.h"
#include "ProbeText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{

// How often each placeholder {1} to {9} stands in text.
std::map<char, int> Placeholders(const std::string &text)
{
    std::map<char, int> found;
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == '{' && text[i + 1] >= '1' && text[i + 1] <= '9' && text[i + 2] == '}')
            ++found[text[i + 1]];
    return found;
}

template <typename Id, std::size_t N>
void ExpectBothForms(const char *program, const tarvik::tooltext::Message<Id> (&table)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(std::string(program) + " message " + std::to_string(i));
        const std::string french = table[i].french ? table[i].french : "";
        const std::string english = table[i].english ? table[i].english : "";
        EXPECT_FALSE(french.empty());
        EXPECT_FALSE(english.empty());
        EXPECT_EQ(Placeholders(french), Placeholders(english)) << french << "\n" << english;
    }
}

TEST(ToolTextTest, EveryMessageInBothLanguages)
{
    ExpectBothForms("TarvikCheck", tarvik::check::kMessages);
    ExpectBothForms("TarvikCompile", tarvik::compile::kMessages);
    ExpectBothForms("errprobe", tarvik::probe::kMessages);
}

// A placeholder takes its argument wherever it stands, as often as it stands there; one
// without an argument stays as it is.
TEST(ToolTextTest, PlaceholdersFilled)
{
    using tarvik::tooltext::Fill;
    EXPECT_EQ(Fill("{2} de {1}, {2}", {"NET", "Timeout"}), "Timeout de NET, Timeout");
    EXPECT_EQ(Fill("{1} {3} {x} {", {"a"}), "a {3} {x} {");
}

} // namespace
