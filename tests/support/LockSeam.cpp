#include "LockSeam.h"

#include "TestSupport.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// A thread that sets pauseInNextLock stops right after its next lock, with lockHeld set,
// until forked is set or 200 ms have passed.
thread_local bool pauseInNextLock;
std::atomic<bool> lockHeld, forked;
} // namespace

extern "C" {
int __real_pthread_mutex_lock(pthread_mutex_t *mutex);

int __wrap_pthread_mutex_lock(pthread_mutex_t *mutex)
{
    const int result = __real_pthread_mutex_lock(mutex);
    if (pauseInNextLock) {
        pauseInNextLock = false;
        lockHeld = true;
        for (int waited = 0; !forked.load() && waited < 200; ++waited)
            usleep(1000);
    }
    return result;
}
}

namespace tarvik::test
{

ForkOutcome ForkWhileLockHeld(const std::function<bool()> &lookUp, int rounds)
{
    std::atomic<int> hung{0}, wrong{0};
    for (int i = 0; i < rounds; ++i) {
        lockHeld = false;
        forked = false;
        // Detached: the child, which lacks the thread, must not count it as leaked.
        std::atomic<bool> holderDone{false};
        std::thread([&] {
            pauseInNextLock = true;
            wrong += !lookUp();
            holderDone = true;
        }).detach();
        while (!lockHeld.load())
            usleep(100);
        const pid_t child = fork();
        if (child == 0) {
            alarm(2);
            ExitChild(lookUp() ? 0 : 1);
        }
        forked = true;
        while (!holderDone.load())
            usleep(100);
        int status = 0;
        waitpid(child, &status, 0);
        hung += WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
        wrong += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    return {hung.load(), wrong.load()};
}

} // namespace tarvik::test
