#pragma once
// The co-processor's health in one number: 5 hard failure > 4 IPC lost > 3 iCAN error >
// 2 start-up done > 1 running; 0 until the first change.

#include <QMutex>
#include <QtGlobal>

class iciM4State
{
public:
    virtual ~iciM4State() = default;
    virtual quint16 getCoreState() = 0;
    virtual void setIpcError(bool value) = 0;
    virtual void setICanError(bool value) = 0;
    virtual void setAliveError(bool value) = 0;
    virtual void setHardFailure(bool value) = 0;
    virtual void setInitDone() = 0;
    virtual void setSysTicks(quint32 value) = 0;
    virtual quint32 getSysTicks() = 0;
};

class ciM4State : public iciM4State
{
public:
    quint16 getCoreState() override;
    void setIpcError(bool value) override;
    void setICanError(bool value) override;
    void setAliveError(bool value) override;
    void setHardFailure(bool value) override;
    void setInitDone() override;
    void setSysTicks(quint32 value) override;
    quint32 getSysTicks() override;

private:
    void setFlag(bool& flag, bool value);
    // Runs with _mutex held.
    void updateState();

    quint16 _corestate = 0;
    bool _ipcerror = false;
    bool _icanerror = false;
    bool _aliveerror = false;
    bool _hardfailure = false;
    bool _initdone = false;
    quint32 _systicks = 0;
    QMutex _mutex;
};
