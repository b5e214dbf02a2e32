/*
 * Uses Qt's hooks for the creation and destruction of QObjects to find objects of named threads
 * that are destroyed in another thread. A ForeignDestructions puts the hooks in place and restores
 * the former ones at its end; in between, the hooks fill static records that its methods read
 * under the same mutex. The records belong to the process and the constructor clears them, so
 * watchers must not overlap.
 */
#include "stationtest/ThreadObjects.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <unordered_map>

extern quintptr qtHookData[];

namespace stationtest {
namespace {

constexpr int kAdd = 3;    // QHooks::AddQObject
constexpr int kRemove = 4; // QHooks::RemoveQObject
using Hook = void (*)(QObject*);

QMutex s_mutex;
QStringList s_names;
QStringList s_found;
int s_seen = 0;
quintptr s_previousAdd = 0;
quintptr s_previousRemove = 0;
// Objects made in one of the threads: once that thread's object is gone, theirs say no more.
std::unordered_map<QObject*, QString> s_born;

QString threadName(const QThread* thread)
{
    return thread ? thread->objectName() : QString();
}

void added(QObject* object)
{
    const QString name = threadName(QThread::currentThread());
    QMutexLocker lock(&s_mutex);
    // Hooks that were there before are still called, so whoever set them keeps getting every
    // object.
    if (s_previousAdd)
        reinterpret_cast<Hook>(s_previousAdd)(object);
    if (s_names.contains(name))
        s_born[object] = name;
}

void removed(QObject* object)
{
    QThread* home = object->thread();
    QThread* current = QThread::currentThread();
    const bool inMain = QCoreApplication::instance() && current == QCoreApplication::instance()->thread();
    QMutexLocker lock(&s_mutex);
    if (s_previousRemove)
        reinterpret_cast<Hook>(s_previousRemove)(object);
    const auto born = s_born.find(object);
    // The thread the object belongs to now comes first; its birth record is used only when that
    // thread is gone. An object moved from "a" to "b" counts under "b".
    const QString name = home ? threadName(home) : born != s_born.end() ? born->second : QString();
    // Erased before the filter on names, because a later object can get the same address.
    if (born != s_born.end())
        s_born.erase(born);
    if (!s_names.contains(name))
        return;
    ++s_seen;
    // Destroyed at home: counted as seen, but not a finding.
    if (home == current)
        return;
    const QString where = inMain ? QStringLiteral("the main thread")
                                 : !threadName(current).isEmpty() ? threadName(current) : QStringLiteral("another thread");
    s_found << name + (home ? QStringLiteral(" destroyed in ") : QStringLiteral(" destroyed after its thread, in ")) + where;
}

} // namespace

ForeignDestructions::ForeignDestructions(const QStringList& threadNames)
{
    QMutexLocker lock(&s_mutex);
    s_names = threadNames;
    s_found.clear();
    s_seen = 0;
    s_born.clear();
    s_previousAdd = qtHookData[kAdd];
    s_previousRemove = qtHookData[kRemove];
    qtHookData[kAdd] = reinterpret_cast<quintptr>(&added);
    qtHookData[kRemove] = reinterpret_cast<quintptr>(&removed);
}

ForeignDestructions::~ForeignDestructions()
{
    QMutexLocker lock(&s_mutex);
    qtHookData[kAdd] = s_previousAdd;
    qtHookData[kRemove] = s_previousRemove;
    s_names.clear();
    s_born.clear();
}

int ForeignDestructions::seen() const
{
    QMutexLocker lock(&s_mutex);
    return s_seen;
}

// Goes by the thread an object was made in, even if it has moved since.
QStringList ForeignDestructions::alive() const
{
    QMutexLocker lock(&s_mutex);
    QStringList result;
    for (const auto& born : s_born)
        result << born.second + QStringLiteral(" made one still alive");
    return result;
}

QStringList ForeignDestructions::found() const
{
    QMutexLocker lock(&s_mutex);
    return s_found;
}

} // namespace stationtest
