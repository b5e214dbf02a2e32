#pragma once
// The store's lock. Qt's mutex is not instrumented in a ThreadSanitizer build (its contended
// path runs inside Qt), so there the lock also tells the sanitizer what it orders.

#include <QMutex>
#include <QMutexLocker>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELLWORTH_STORE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define PELLWORTH_STORE_TSAN 1
#endif

#ifdef PELLWORTH_STORE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

class cStoreLock
{
public:
    explicit cStoreLock(QMutex& mutex)
        : m_lock(&mutex)
    {
#ifdef PELLWORTH_STORE_TSAN
        __tsan_acquire(&mutex);
#endif
    }
    ~cStoreLock()
    {
#ifdef PELLWORTH_STORE_TSAN
        __tsan_release(m_lock.mutex());
#endif
    }
    cStoreLock(const cStoreLock&) = delete;
    cStoreLock& operator=(const cStoreLock&) = delete;

private:
    QMutexLocker m_lock;
};
