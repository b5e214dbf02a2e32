#pragma once
// Steps the ISO 15118-2 stack every cycle from its own thread. The cycle's pause is a timed wait
// on a condition, so a stop or a resume is seen at once.

#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class VV2GTPEntity;

namespace V2G {

class VV2GTPEntityMainThread : public QThread
{
    Q_OBJECT
public:
    using Step = std::function<void(std::uint16_t elapsedMs)>;
    explicit VV2GTPEntityMainThread(QObject* parent = nullptr);
    ~VV2GTPEntityMainThread() override;

    // The entity's main function under its guard.
    void setEntity(VV2GTPEntity* entity);
    void setStep(Step step);
    void pause();
    void resume();
    // Waits at most 2000 ms for the thread to end.
    void stop();

    static constexpr std::uint16_t kCycleMs = 10;

protected:
    void run() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    Step m_step;
    bool m_paused = false;
    bool m_stopping = false;
};

} // namespace V2G
