/*
 * Supplies the two overrides of the doubles that need Qt's JSON objects or event loop.
 */
#include "MessageHost.h"

#include <QCoreApplication>
#include <QJsonObject>

namespace v2gtest {

void FakeTariffSheriff::fillTariffTables(QJsonArray& table, unsigned value)
{
    // Replaces the whole table with one entry; the cast is needed because QJsonValue has no
    // unsigned constructor.
    table = QJsonArray{QJsonObject{{QStringLiteral("Max"), double(value)},
                                   {QStringLiteral("slotID"), 0},
                                   {QStringLiteral("startTime"), 0},
                                   {QStringLiteral("duration"), 86400}}};
}

void Host::processEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

} // namespace v2gtest
