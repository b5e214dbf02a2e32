#pragma once
// Test helpers of the record areas: readable Qt texts in test failures, test data files and
// JSON objects with one key changed.

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Found by GoogleTest for QString values and the elements of QStringList.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace quorratest {

// The bytes of a test data file; a failed expectation when it cannot be read.
inline QByteArray readTestFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The object with the key set to the value; an Undefined value removes the key.
inline QJsonObject withKey(QJsonObject json, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    return json;
}

} // namespace quorratest
