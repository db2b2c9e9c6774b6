/*
 * RateLimit.h - the per-code rate limit of reports, TARVIK_CFG_RATE_LIMIT (internal to
 * the library).
 */
#ifndef TARVIK_RATELIMIT_H
#define TARVIK_RATELIMIT_H

namespace tarvik
{

/* How many codes the limit follows at once, and the memory that takes. */
inline constexpr int kRateSlots = 1024;

/*
 * Whether the report of code, with the type bits errType, is to be held back: with the
 * limit BURST/SECONDS set, BURST reports of code have been let through in the code's
 * current window, which opened with the first report of the code and lasts SECONDS. A
 * report of type FATAL is never held back, nor counted. Held-back reports are counted,
 * and the count is told, once, as a diagnostic before the next report of the code after
 * its window has ended; or at once, should the code's place be taken by another code
 * because kRateSlots are in use.
 */
bool HoldBack(int code, int errType);

} // namespace tarvik

#endif
