// Qt's own thread hand-over, seen by ThreadSanitizer without its lock: when a
// QThread has already finished, wait() returns after taking the thread's
// QMutex, which Qt's library takes by futex, out of the sanitizer's sight. So
// the wake-up the finishing thread gave on its wait condition and the
// destruction of that condition look unordered, though the mutex orders them.
// Only that pair is suppressed; every race in our code is still reported.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:QWaitCondition::~QWaitCondition\n";
}
