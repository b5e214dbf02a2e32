#include "core/ciM4State.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>

namespace {
const char* const kWhere = "void ciM4State::updateState()";
}

quint16 ciM4State::getCoreState()
{
    QMutexLocker lock(&_mutex);
    return _corestate;
}

void ciM4State::setFlag(bool& flag, bool value)
{
    QMutexLocker lock(&_mutex);
    if (flag == value)
        return;
    flag = value;
    updateState();
}

void ciM4State::setIpcError(bool value)
{
    setFlag(_ipcerror, value);
}

void ciM4State::setICanError(bool value)
{
    setFlag(_icanerror, value);
}

void ciM4State::setAliveError(bool value)
{
    setFlag(_aliveerror, value);
}

void ciM4State::setHardFailure(bool value)
{
    setFlag(_hardfailure, value);
}

void ciM4State::setInitDone()
{
    QMutexLocker lock(&_mutex);
    _initdone = true;
    updateState();
}

void ciM4State::setSysTicks(quint32 value)
{
    QMutexLocker lock(&_mutex);
    _systicks = value;
}

quint32 ciM4State::getSysTicks()
{
    QMutexLocker lock(&_mutex);
    return _systicks;
}

void ciM4State::updateState()
{
    const quint16 old = _corestate;
    if (_hardfailure)
        _corestate = 5;
    else if (_ipcerror || _aliveerror)
        _corestate = 4;
    else if (_icanerror)
        _corestate = 3;
    else if (_initdone)
        _corestate = 2;
    else
        _corestate = 1;

    // The state lines belong to the service log.
    switch (_corestate) {
    case 5:
        qCWarning(svc).noquote() << kWhere << "M4 is in hard failure.";
        break;
    case 4:
        qCWarning(svc).noquote() << kWhere << "M4 is in state IPC Lost";
        break;
    case 3:
        qCWarning(svc).noquote() << kWhere << "M4 is in state iCAN Error";
        break;
    default:
        qCInfo(svc).noquote() << kWhere << "M4 state: " << _corestate;
        break;
    }
    if (_corestate != old)
        qCInfo(svc).noquote() << kWhere << "M4 changed from " << old << "to " << _corestate;
}
