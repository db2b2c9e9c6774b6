/*
 * RateLimit - the per-code rate limit of reports.
 *
 * The counts live in a table of fixed size, whatever the number of codes a program
 * reports: a code's place is found among kProbe places picked by its hash. A code that
 * finds no place of its own takes a free one, else the one whose window ended first or,
 * when every window is still open, the one that opened first; a count of held-back
 * reports that such a place still holds is told at once, so that no report is held back
 * silently. The table is guarded by the rate lock (ErrMutex.h), taken for a few
 * instructions; diagnostics are printed after it is released.
 */
#include "RateLimit.h"

#include "Diagnostic.h"
#include "ErrMutex.h"
#include "Settings.h"
#include "tarvik.h"

#include <cstdint>
#include <time.h>

namespace tarvik
{
namespace
{

/* The places a code may take: kProbe in a row from the one its hash picks. */
constexpr unsigned kProbe = 8;

struct Slot {
    std::int64_t openedMs; /* when the window opened, on the monotonic clock */
    unsigned long held;    /* reports held back in the window */
    unsigned printed;      /* reports let through in the window */
    int code;
    bool used;
};

Slot Slots[kRateSlots]; /* under the rate lock */

/* Held-back reports to tell: count reports of code. */
struct HeldCount {
    int code = 0;
    unsigned long count = 0;
};

std::int64_t NowMs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

unsigned FirstPlace(int code)
{
    return (std::uint32_t(code) * 0x9E3779B1u) >> 22; /* the top 10 bits: 0 to 1023 */
}
static_assert(kRateSlots == 1 << 10, "FirstPlace picks among 1024 places");

/*
 * Under the rate lock: the place of code, taken when it has none; when that takes the
 * place of another code that held reports back, *told receives their count.
 */
Slot &PlaceOf(int code, std::int64_t now, std::int64_t windowMs, HeldCount *told)
{
    Slot *empty = nullptr, *oldest = nullptr;
    for (unsigned i = 0; i < kProbe; ++i) {
        Slot &s = Slots[(FirstPlace(code) + i) % kRateSlots];
        if (s.used && s.code == code)
            return s;
        if (!s.used && !empty)
            empty = &s;
        /* an ended window counts as older than any open one */
        const auto age = [&](const Slot &t) {
            return now - t.openedMs >= windowMs ? 0 : t.openedMs;
        };
        if (s.used && (!oldest || age(s) < age(*oldest)))
            oldest = &s;
    }
    Slot &s = empty ? *empty : *oldest;
    if (s.used && s.held > 0)
        *told = {s.code, s.held};
    s = {now, 0, 0, code, true};
    return s;
}

void Tell(const HeldCount &told, const RateLimit &rate)
{
    if (told.count > 0)
        Diagnostic("Tarvik - ErrSend() : %lu rapport(s) du code $%x retenu(s) par "
                   "TARVIK_CFG_RATE_LIMIT (%u/%u)\n",
                   told.count, unsigned(told.code), rate.burst, rate.seconds);
}

} // namespace

bool HoldBack(int code, int errType)
{
    const RateLimit rate = ReadOutputSettings().rate;
    if (rate.burst == 0)
        return false;
    const std::int64_t now = NowMs(), windowMs = std::int64_t(rate.seconds) * 1000;
    HeldCount told;
    bool hold = false;
    LockRateTable();
    Slot &s = PlaceOf(code, now, windowMs, &told);
    if (now - s.openedMs >= windowMs) {
        told = {code, s.held};
        s = {now, 0, 0, code, true};
    }
    if (!(errType & TARVIK_FATAL)) {
        hold = s.printed >= rate.burst;
        if (hold)
            ++s.held;
        else
            ++s.printed;
    }
    UnlockRateTable();
    Tell(told, rate);
    return hold;
}

} // namespace tarvik
