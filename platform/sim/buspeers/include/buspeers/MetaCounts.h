#pragma once
// The members a generated proxy class declares itself: method slots (blocking overloads
// included), properties (and how many of them are writable) and signals.

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>

#include <ostream>

namespace buspeers {

struct MetaCounts
{
    int methods = 0;
    int properties = 0;
    int writable = 0;
    int signalCount = 0;

    bool operator==(const MetaCounts& o) const
    {
        return methods == o.methods && properties == o.properties && writable == o.writable
               && signalCount == o.signalCount;
    }
};

inline std::ostream& operator<<(std::ostream& os, const MetaCounts& c)
{
    return os << c.methods << " methods, " << c.properties << " properties (" << c.writable << " writable), "
              << c.signalCount << " signals";
}

inline MetaCounts metaCounts(const QMetaObject& mo)
{
    MetaCounts c;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        if (mo.method(i).methodType() == QMetaMethod::Signal)
            ++c.signalCount;
        else if (mo.method(i).methodType() == QMetaMethod::Slot)
            ++c.methods;
    }
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        ++c.properties;
        if (mo.property(i).isWritable())
            ++c.writable;
    }
    return c;
}

} // namespace buspeers
