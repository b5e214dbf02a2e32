#pragma once
// Steps the ISO 15118-2 stack from its own thread when its time supervisors need it: at once
// after one was started, then when the next runs down, handing it the time that passed. With
// none running (a station without a vehicle) the thread sleeps; a start, a stop or a resume
// is seen at once, since every wait is a timed wait on a condition.

#include <QThread>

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

    explicit VV2GTPEntityMainThread(QObject* parent = nullptr);
    ~VV2GTPEntityMainThread() override;

    // The entity's main function under its guard, woken by every supervisor the entity starts.
    void setEntity(VV2GTPEntity* entity);
    void setStep(Step step);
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
};

} // namespace V2G
