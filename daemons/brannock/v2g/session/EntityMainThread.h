#pragma once
// Steps the ISO 15118-2 stack from its own thread when its time supervisors need it: at once
// after one was started, then when the next runs down, handing it the time that passed. With
// none running (a station without a vehicle) the thread sleeps; a start, a stop or a resume
// is seen at once, since every wait is a timed wait on a condition.

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

class VV2GTPEntity;

namespace V2G {

class VV2GTPEntityMainThread : public QThread
{
    Q_OBJECT
public:
    // Advances the stack by the elapsed time; answers the milliseconds after which it needs the
    // next step (0: at once), kNothingDue when no timer of it runs.
    using Step = std::function<std::uint32_t(std::uint16_t elapsedMs)>;
    static constexpr std::uint32_t kNothingDue = std::numeric_limits<std::uint32_t>::max();
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    explicit VV2GTPEntityMainThread(QObject* parent = nullptr);
    ~VV2GTPEntityMainThread() override;

    // The entity's main function under its guard, woken by every supervisor the entity starts.
    void setEntity(VV2GTPEntity* entity);
    void setStep(Step step);
    // The clock the steps are timed by (the steady clock unless a test gives its own); set
    // before the thread starts. The time counted from here on.
    void setClock(Now now);
    // One step as the thread makes it, under the entity's guard: hands on the whole
    // milliseconds since the last step and answers the stack's next due time. The thread's
    // own; public for tests that time the steps themselves with the thread not running.
    std::uint32_t stepNow();
    // From any thread: the next step is due now.
    void kick();
    void pause();
    void resume();
    // Waits at most 2000 ms for the thread to end.
    void stop();

    // Bounds every wait, whatever the stack answers.
    static constexpr std::uint32_t kLongestWaitMs = 1000;

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    Step m_step;
    bool m_paused = false;
    bool m_stopping = false;
    bool m_kicked = false;
    // Every kick counted, so that a step tells whether a supervisor started since the last one.
    std::atomic<std::uint64_t> m_kicks{0};
    // The stepping thread's (or a test's) own, never shared.
    std::recursive_mutex* m_guard = nullptr;
    Now m_now = [] { return Clock::now(); };
    Clock::time_point m_last = Clock::now();
    std::uint64_t m_kicksCounted = 0;
};

} // namespace V2G
