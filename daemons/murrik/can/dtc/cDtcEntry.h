#pragma once
// One reported trouble-code event: code, state (0 none, 1 active, 2 passive) and its text,
// with the flags of the list mirror (changed, touched) and of the debounce (monitored, confirmed).

#include <QString>

class cDtcEntry
{
public:
    cDtcEntry() = default;
    cDtcEntry(qint32 code, qint32 state, const QString& text, bool monitored)
        : code(code), state(state), text(text), m_monitored(monitored)
    {
    }

    void setState(qint32 newState)
    {
        changed = newState != state;
        state = newState;
    }
    void clearChanged() { changed = false; }
    void setTouched(bool on) { touched = on; }
    void setMonitored(bool on) { m_monitored = on; }
    void setConfirmed(bool on) { m_confirmed = on; }
    bool monitored() const { return m_monitored; }
    bool confirmed() const { return m_confirmed; }

    qint32 code = 0;
    qint32 state = 0;
    QString text;
    bool changed = true;
    bool touched = true;

private:
    bool m_monitored = false;
    bool m_confirmed = false;
};
