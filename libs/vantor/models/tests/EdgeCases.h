#pragma once
// One table row of document behaviour: a body read into a class gives these flags and writes
// back this JSON; `flags` names fields by flag stem with S/s (set or not) and V/v (valid or
// not), as "status:Sv lock_activation:sV".

#include "Registry.h"

#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>

struct EdgeCase
{
    const char* className;
    const char* input;
    bool isSet;
    bool isValid;
    const char* written;
    const char* flags = "";
};

inline void PrintTo(const EdgeCase& c, std::ostream* os)
{
    *os << c.className << " <- " << c.input;
}

inline void checkEdgeCase(const EdgeCase& c)
{
    auto document = vantortest::makeDocument(QString::fromLatin1(c.className));
    ASSERT_TRUE(document) << c.className;
    document->readText(QString::fromUtf8(c.input));
    EXPECT_EQ(document->isSet(), c.isSet);
    EXPECT_EQ(document->isValid(), c.isValid);
    // An independent reader takes what the document writes.
    EXPECT_EQ(nlohmann::json::parse(document->text().toStdString()), nlohmann::json::parse(c.written));
    for (const QString& item : QString::fromLatin1(c.flags).split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(':');
        ASSERT_EQ(parts.size(), 2) << item.toStdString();
        bool set = false;
        bool valid = false;
        ASSERT_TRUE(document->flags(parts[0], set, valid)) << "no field " << parts[0].toStdString();
        EXPECT_EQ(set, parts[1].contains('S')) << parts[0].toStdString() << " set";
        EXPECT_EQ(valid, parts[1].contains('V')) << parts[0].toStdString() << " valid";
    }
}
