/*
 * MessageId.h - the message id of an error: 128 bits that name one error of one class,
 * the same in every run, on every host and in every version for as long as the class's
 * name and the error's code stay (which the code lock keeps). The logger sends it as the
 * journal's MESSAGE_ID, and the journal catalogue that TarvikCheck writes is keyed by it,
 * so both take it from here.
 *
 *   id = the first 96 bits of FNV-1a-128("tarvik-message-id:" CLASS), then the 32 bits
 *        of the code
 *
 * with CLASS the class name upper-cased as in the generated files. Written as 32
 * lower-case hexadecimal digits, as the journal writes ids, it reads as the class's
 * 24 digits followed by the code: 0x10002 of class NET ends in "00010002". Two classes
 * that happen to share a number differ in the first 24 digits.
 */
#ifndef TARVIK_MESSAGEID_H
#define TARVIK_MESSAGEID_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tarvik
{

/* The 32 hexadecimal digits of a message id and a terminator. */
constexpr std::size_t kMessageIdSize = 33;

/* Writes the message id of code in the class named className into out, terminated. */
inline void FormatMessageId(std::string_view className, std::uint32_t code,
                            char (&out)[kMessageIdSize])
{
    __extension__ typedef unsigned __int128 u128;
    constexpr u128 kPrime = (u128(1) << 88) + 0x13B;
    u128 hash = (u128(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
    constexpr std::string_view kSpace = "tarvik-message-id:";
    for (std::string_view part : {kSpace, className})
        for (const char c : part)
            hash = (hash ^ static_cast<unsigned char>(c)) * kPrime;
    const u128 id = (hash >> 32 << 32) | code;
    for (int i = 0; i < 32; ++i)
        out[i] = "0123456789abcdef"[unsigned(id >> (4 * (31 - i))) & 0xf];
    out[32] = '\0';
}

} // namespace tarvik

#endif
