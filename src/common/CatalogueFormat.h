/*
 * CatalogueFormat.h - the rules of the catalogue format that the compiler writes and the
 * library reads: the code layout, the class name, the file names, the header line and
 * the entry line.
 *
 * Header-only on purpose: the compiler links nothing of the library, and the two sides
 * meet only through the files, so each rule here is the one definition both include.
 *
 *   code         class number x 65536 + index, in 32-bit arithmetic; index 1 to 65535
 *   class name   at most 39 bytes, ended by a blank, a-z upper-cased
 *   files        <CLASS>_err.h (macros) and <CLASS>_err.tarvik (compiled catalogue)
 *   header line  "!$<class in hex>" (the first line of a compiled catalogue)
 *   entry line   ".<code in hex>.<text>" (one per error)
 */
#ifndef TARVIK_CATALOGUEFORMAT_H
#define TARVIK_CATALOGUEFORMAT_H

#include "TextScan.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvik
{

/* The classes whose codes the library resolves: bit 31 of their codes is clear. */
constexpr int kClassMin = 0;
constexpr int kClassMax = 32767;

/* Errors per class: the low 16 bits of a code, 0 excluded. */
constexpr int kMaxErrors = 65535;

/* Bytes of a class or error name. */
constexpr int kNameMax = 39;

/* Bytes of an error's text in a compiled catalogue. */
constexpr int kTextMax = 255;

/* The keyword that declares a class, in a catalogue source and a configuration file. */
constexpr char kClassKeyword[] = ".CLASS";
constexpr std::size_t kClassKeywordLen = sizeof kClassKeyword - 1;

/* The generated files of a class: <CLASS> followed by these. */
constexpr char kHeaderSuffix[] = "_err.h";
constexpr char kCatalogueSuffix[] = "_err.tarvik";
constexpr std::size_t kCatalogueSuffixLen = sizeof kCatalogueSuffix - 1;

/* The code of error index (1 to kMaxErrors) of class classNumber. Only the class
   number's low 16 bits reach the code. */
constexpr std::uint32_t ErrorCode(int classNumber, std::uint32_t index)
{
    return (std::uint32_t(classNumber) << 16) + index;
}

/* The class of a code: shifted right by 16 bits with its sign kept, so bit 31 gives a
   negative class. */
constexpr int ClassOfCode(int code)
{
    return code >> 16;
}

/*
 * Writes the first kNameMax bytes or fewer of a class name, a-z upper-cased, into out (at
 * least kNameMax + 1 bytes) and terminates it; returns its length.
 */
inline std::size_t UpperClassName(std::string_view name, char *out)
{
    const std::size_t n = std::min(name.size(), std::size_t(kNameMax));
    for (std::size_t i = 0; i < n; ++i)
        out[i] = UpperAscii(name[i]);
    out[n] = '\0';
    return n;
}

/* Writes into ident the header line that a catalogue of errClass begins with, without its
   newline; returns it. */
inline std::string_view CatalogueHeader(int errClass, char (&ident)[20])
{
    ident[0] = '!';
    ident[1] = '$';
    char *end = AppendHex(ident + 2, std::uint32_t(errClass));
    *end = '\0';
    return {ident, std::size_t(end - ident)};
}

/* The longest entry line: dot, code, dot, text and newline. */
constexpr std::size_t kEntryLineMax = 1 + 8 + 1 + kTextMax + 1;

/* Writes the entry line of code with text (at most kTextMax bytes) at p; returns its end. */
inline char *FormatEntryLine(char *p, std::uint32_t code, std::string_view text)
{
    *p++ = '.';
    p = AppendHex(p, code);
    *p++ = '.';
    p += CopyView(p, Head(text, kTextMax));
    *p++ = '\n';
    return p;
}

constexpr int HexDigit(char c)
{
    return (c >= '0' && c <= '9')   ? c - '0'
           : (c >= 'a' && c <= 'f') ? c - 'a' + 10
           : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                    : -1;
}

/* White space as strtol skips it in the C locale. */
constexpr bool IsCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/*
 * Reads a number as strtol(text, &end, 16) does (white space, a sign, an optional "0x",
 * hex digits) and saturates it to int. *end receives the offset behind the number, or 0
 * when there is no number at all.
 */
inline int ScanHex(std::string_view text, std::size_t *end)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] | 0x20) == 'x' &&
        HexDigit(text[i + 2]) >= 0)
        i += 2;
    const std::size_t digits = i;
    long long magnitude = 0; /* held just above the int range once it leaves it */
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i)
        magnitude = std::min(magnitude * 16 + HexDigit(text[i]), 1LL << 40);
    *end = i == digits ? 0 : i;
    return ClampToInt(negative ? -magnitude : magnitude);
}

/*
 * Reads an entry line (one that begins with '.'): its code, as strtol with base 16
 * reads the bytes after the dot, saturated to int, and its text, which starts one byte
 * after the number (normally behind the second dot) and loses one trailing newline.
 */
inline void ParseEntry(std::string_view line, int *code, std::string_view *text)
{
    const std::string_view number = Tail(line, 1);
    std::size_t end;
    *code = ScanHex(number, &end);
    /* The byte behind the number (normally the second dot) is skipped, whatever it is. */
    *text = end < number.size() ? Tail(number, end + 1) : std::string_view();
    if (!text->empty() && text->back() == '\n')
        text->remove_suffix(1);
}

/* A code prepared for quick comparison with entry lines. */
struct EntryKey {
    int code;
    char hex[9]; /* the code in lower-case hexadecimal, as the compiler writes it */
    std::size_t length;
};

inline EntryKey MakeEntryKey(int code)
{
    EntryKey key;
    key.code = code;
    char *end = AppendHex(key.hex, std::uint32_t(code));
    *end = '\0';
    key.length = std::size_t(end - key.hex);
    return key;
}

/*
 * Tells whether an entry line declares key.code, exactly as ParseEntry would decide,
 * but without reading the whole number of the (many) lines that do not.
 */
inline bool EntryDeclares(std::string_view line, const EntryKey &key)
{
    const std::string_view number = Tail(line, 1);
    /*
     * A number that starts with a hex digit other than 0 has no white space, sign or
     * "0x" before it: its value is that of its run of digits. For a code between 1 and
     * INT_MAX - 1 (no saturation can then match), the run must spell key.hex, in either
     * case, and end there. Every other line gets the full reading.
     */
    const bool plain =
        !number.empty() && HexDigit(number[0]) > 0 && key.code > 0 && key.code < INT_MAX;
    if (!plain) {
        int code;
        std::string_view text;
        ParseEntry(line, &code, &text);
        return code == key.code;
    }
    for (std::size_t i = 0; i < key.length; ++i) {
        const char c = i < number.size() ? number[i] : '\0';
        if ((c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c) != key.hex[i])
            return false;
    }
    return key.length == number.size() || HexDigit(number[key.length]) < 0;
}

} // namespace tarvik

#endif
