#pragma once
// Member rows of the outside-service proxies, keyed by interface name (see OutsideMembers.cpp).

#include <QHash>
#include <QString>
#include <QStringList>

const QHash<QString, QStringList>& outsideMemberTable();
