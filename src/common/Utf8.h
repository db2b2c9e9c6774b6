/*
 * Utf8.h - the one step through UTF-8 text that every output and check of the project
 * takes: the library's structured outputs, the tools' escaping of bytes they show, and
 * the source checker. Header-only, for both sides.
 */
#ifndef TARVIK_UTF8_H
#define TARVIK_UTF8_H

#include <cstddef>
#include <string_view>

namespace tarvik
{

/* One step through a text: a whole UTF-8 character, or an invalid subpart of bytes. */
struct Utf8Step {
    std::size_t length;
    bool valid;
};

/*
 * The step at the start of text (not empty), after the well-formed sequences of the
 * Unicode standard (table 3-7): the second byte's range depends on the first, so that
 * overlong forms, surrogates and code points above U+10FFFF are invalid. An invalid
 * step is the longest start of a well-formed sequence (at least one byte): one U+FFFD
 * per maximal invalid subpart, as the standard recommends.
 */
inline Utf8Step NextUtf8Step(std::string_view text)
{
    const unsigned char first = text[0];
    if (first < 0x80)
        return {1, true};
    std::size_t trailing;
    unsigned char low = 0x80, high = 0xBF; /* range of the second byte */
    if (first >= 0xC2 && first <= 0xDF) {
        trailing = 1;
    } else if (first >= 0xE0 && first <= 0xEF) {
        trailing = 2;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        trailing = 3;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i <= trailing; ++i) {
        if (i >= text.size())
            return {i, false};
        const unsigned char c = text[i];
        if (c < low || c > high)
            return {i, false};
        low = 0x80;
        high = 0xBF;
    }
    return {trailing + 1, true};
}

/* The code point of one valid UTF-8 character (a valid step of NextUtf8Step). */
inline unsigned Utf8CodePoint(std::string_view c)
{
    const unsigned char first = c[0];
    if (c.size() == 1)
        return first;
    unsigned cp = first & (0x7F >> c.size());
    for (std::size_t i = 1; i < c.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(c[i]) & 0x3F);
    return cp;
}

/* Whether cp is a control character: C0, DEL or C1. */
constexpr bool IsControlCodePoint(unsigned cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace tarvik

#endif
