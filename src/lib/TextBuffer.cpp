/*
 * TextBuffer - heap texts and the escapes of the structured outputs.
 */
#include "TextBuffer.h"

#include "TextScan.h"
#include "Utf8.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik
{

TextBuffer::TextBuffer(std::size_t capacity)
    : text_(static_cast<char *>(std::calloc(1, capacity))), capacity_(capacity)
{
}

TextBuffer::~TextBuffer()
{
    std::free(text_);
}

// Cuts what does not fit: with capacity 8 and 5 bytes held, appending "abcd" copies only "ab",
// leaving 7 bytes and the terminator in the last byte. length_ never exceeds capacity_ - 1, so the
// subtraction cannot wrap.
void TextBuffer::Append(std::string_view text)
{
    if (!text_ || text.empty())
        return;
    const std::size_t n = std::min(text.size(), capacity_ - 1 - length_);
    memcpy(text_ + length_, text.data(), n);
    length_ += n;
    text_[length_] = '\0';
}

void TextBuffer::Append(std::initializer_list<std::string_view> parts)
{
    for (const std::string_view part : parts)
        Append(part);
}

void TextBuffer::Format(const char *format, ...)
{
    if (!text_)
        return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text_ + length_, capacity_ - length_, format, args);
    va_end(args);
    if (n > 0)
        length_ = std::min(length_ + std::size_t(n), capacity_ - 1);
}

NumberText NumberText::Decimal(long value, int minDigits)
{
    char reversed[sizeof NumberText{}.text_];
    std::size_t n = 0;
    // Negating in unsigned arithmetic keeps the magnitude of the most negative long, which has no
    // positive long.
    unsigned long magnitude = value < 0 ? 0 - static_cast<unsigned long>(value) : value;
    // Digits come out lowest first, and the last byte is kept for the sign. Decimal(7, 2) gives
    // "70" reversed, then "07". Decimal(0, 0) gives an empty text.
    while (n < sizeof reversed - 1 && (magnitude != 0 || int(n) < minDigits)) {
        reversed[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    }
    if (value < 0)
        reversed[n++] = '-';
    NumberText number;
    while (n > 0)
        number.text_[number.size_++] = reversed[--n];
    return number;
}

NumberText NumberText::Hex(std::uint32_t value)
{
    NumberText number;
    // The size is the distance from the start to the end pointer that AppendHex returns.
    number.size_ = std::size_t(AppendHex(number.text_, value) - number.text_);
    return number;
}

namespace
{

constexpr char kReplacement[] = "\xEF\xBF\xBD"; /* U+FFFD in UTF-8 */

/*
 * Walks text step by step: each invalid subpart appends U+FFFD, each character goes to
 * encode(out, character).
 */
template <typename Encode>
void AppendUtf8(TextBuffer &out, std::string_view text, Encode encode)
{
    while (!text.empty()) {
        // An invalid step's length spans the whole invalid subpart, so each subpart yields one
        // U+FFFD.
        const Utf8Step step = NextUtf8Step(text);
        if (step.valid)
            encode(out, Head(text, step.length));
        else
            out.Append(kReplacement);
        text.remove_prefix(step.length);
    }
}

/*
 * Appends the character c, whose code point is cp, as JSON escapes a control character
 * (C0, DEL or C1): "\n", "\t"... or "\u001b"; false, with nothing appended, for any other.
 */
bool AppendControlEscape(TextBuffer &out, unsigned cp)
{
    constexpr struct {
        unsigned cp;
        const char *escape;
    } kShort[] = {{'\b', "\\b"}, {'\f', "\\f"}, {'\n', "\\n"}, {'\r', "\\r"}, {'\t', "\\t"}};
    for (const auto &e : kShort) {
        if (cp == e.cp) {
            out.Append(e.escape);
            return true;
        }
    }
    if (!IsControlCodePoint(cp))
        return false;
    out.Format("\\u%04x", cp);
    return true;
}

void EncodeJsonChar(TextBuffer &out, std::string_view c)
{
    const unsigned cp = Utf8CodePoint(c);
    // The quote and backslash are handled before control escapes, and neither of them is a
    // control.
    if (cp == '"')
        return out.Append("\\\"");
    if (cp == '\\')
        return out.Append("\\\\");
    if (AppendControlEscape(out, cp))
        return;
    /* The separators that some line readers split at. */
    if (cp == 0x2028 || cp == 0x2029)
        out.Format("\\u%04x", cp);
    else
        out.Append(c);
}

void EncodeLogChar(TextBuffer &out, std::string_view c)
{
    if (!AppendControlEscape(out, Utf8CodePoint(c)))
        out.Append(c);
}

void EncodeParamChar(TextBuffer &out, std::string_view c)
{
    // c is a whole character, so a multibyte character never matches and is copied unescaped.
    if (c == "\"" || c == "\\" || c == "]")
        out.Append('\\');
    out.Append(c);
}

} // namespace

void AppendJsonString(TextBuffer &out, std::string_view text)
{
    out.Append('"');
    AppendUtf8(out, text, EncodeJsonChar);
    out.Append('"');
}

void AppendValidUtf8(TextBuffer &out, std::string_view text)
{
    AppendUtf8(out, text, [](TextBuffer &to, std::string_view c) { to.Append(c); });
}

std::size_t ValidUtf8Size(std::string_view text)
{
    std::size_t size = 0;
    while (!text.empty()) {
        const Utf8Step step = NextUtf8Step(text);
        // Each invalid step counts the 3 bytes of U+FFFD, as AppendValidUtf8 writes them. For
        // "a\xFFb" the size is 1 + 3 + 1 = 5.
        size += step.valid ? step.length : sizeof kReplacement - 1;
        text.remove_prefix(step.length);
    }
    return size;
}

void AppendLogText(TextBuffer &out, std::string_view text)
{
    AppendUtf8(out, text, EncodeLogChar);
}

void AppendParamValue(TextBuffer &out, std::string_view text)
{
    AppendUtf8(out, text, EncodeParamChar);
}

void AppendHeaderToken(TextBuffer &out, std::string_view text, std::size_t maxLength)
{
    if (text.empty())
        return out.Append('-');
    // The text is cut to maxLength bytes before mapping, and every byte of a multibyte character
    // fails the ASCII test and becomes '_'.
    for (const char c : Head(text, maxLength)) {
        const bool plain = c > ' ' && c < 0x7F && c != ':' && c != '[' && c != ']';
        out.Append(plain ? c : '_');
    }
}

} // namespace tarvik
