#pragma once
// Turns the end of grid safe mode into a stepwise ramp profile on the profile stack, and
// takes it off again when the ramp is over, safe mode returns or the clock was set.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class iDatabase;

namespace libCommon {
class ITimer;
class ITimeProvider;
} // namespace libCommon

namespace V2G::GridRegulation {

class cRampProfileController : public QObject
{
    Q_OBJECT
public:
    // Monotonic milliseconds for the ramp's own clock; a steady process clock when empty.
    using MonotonicMs = std::function<qint64()>;
    // The profiles start at the wall clock given, or a fresh system clock when none.
    explicit cRampProfileController(iDatabase& store, const libCommon::ITimeProvider* profileClock = nullptr,
                                    MonotonicMs monotonic = {});
    ~cRampProfileController() override;

    void activate(int startStep);
    void deactivate();
    void onRampAccepted();
    void onTimeInformation();
    void onSafeModeChanged(bool on);

    const QString& rampProfileText() const { return m_rampProfileText; }
    int elapsedBeforeReplace() const { return m_elapsedBeforeReplace; }
    int totalDuration() const { return m_totalDuration; }
    int remaining() const { return m_remaining; }

signals:
    void sigAddRampProfile(QString Profile, int source);
    void sigRemoveRampProfile(QString Profile, int source);

private:
    qint64 clockSecs() const;

    iDatabase& m_store;
    std::unique_ptr<libCommon::ITimeProvider> m_ownClock;
    const libCommon::ITimeProvider* m_profileClock;
    MonotonicMs m_monotonic;
    QString m_rampProfileText;
    qint64 m_rampStartMs = -1;
    int m_elapsedBeforeReplace = 0;
    int m_totalDuration = 0;
    int m_remaining = 0;
    libCommon::ITimer* m_rampExpiryTimer;
    libCommon::ITimer* m_stepTimer;
};

} // namespace V2G::GridRegulation
