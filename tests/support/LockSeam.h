// A link-time seam over pthread_mutex_lock, for the tests of fork() while another thread
// holds one of the library's locks: a program linked with --wrap=pthread_mutex_lock and
// LockSeam.cpp can stop a thread right after it has taken its next lock, and fork then.
#ifndef TARVIK_LOCKSEAM_H
#define TARVIK_LOCKSEAM_H

#include <functional>

namespace tarvik::test
{

// What the children of ForkWhileLockHeld came to.
struct ForkOutcome {
    int hung = 0;  // children that a lookup kept waiting (ended by their alarm)
    int wrong = 0; // lookups, in the children or in the holder, that failed
};

// Forks `rounds` times, each time while another thread is stopped inside lookUp, right
// after the first lock that lookUp takes; each child runs lookUp itself, with an alarm of
// 2 seconds. The holder goes on once the child is forked (or after 200 ms).
ForkOutcome ForkWhileLockHeld(const std::function<bool()> &lookUp, int rounds);

} // namespace tarvik::test

#endif
