#include "station/LocaleCodec.h"

#include <QByteArray>
#include <QString>
#include <QTextCodec>

#include <gtest/gtest.h>

namespace {

QTextCodec* installed()
{
    static const bool done = station::installLocaleCodec();
    return done ? QTextCodec::codecForLocale() : nullptr;
}

// Bytes as they come from arguments, file names and pipes: ASCII, UTF-8 of two to four bytes,
// a byte-order mark, invalid and cut sequences, NUL bytes inside.
const QByteArray kBytes[] = {
    QByteArray(""),
    QByteArray("/tmp/station/run/Brannock.pid"),
    QByteArray("a\0b", 3),
    QByteArray("21.5 \xc2\xb0" "C, 3 \xe2\x82\xac, \xf0\x9f\x94\x8c"),
    QByteArray("\xef\xbb\xbf" "after a mark"),
    QByteArray("bad \xff\xfe bytes \xc0\xaf and \xed\xa0\x80"),
    QByteArray("cut \xe2\x82"),
    QByteArray("\x80"),
};

// The same conversions through the installed codec and through Qt's own UTF-8 codec.
TEST(LocaleCodec, ConvertsAsQtsOwnUtf8Codec)
{
    QTextCodec* codec = installed();
    ASSERT_NE(codec, nullptr) << "the test's locale is neither UTF-8 nor C";
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    ASSERT_NE(utf8, codec);
    EXPECT_EQ(QTextCodec::codecForMib(106)->mibEnum(), 106);
    for (const QByteArray& bytes : kBytes) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString text = utf8->toUnicode(bytes);
        EXPECT_EQ(codec->toUnicode(bytes), text);
        EXPECT_EQ(QString::fromLocal8Bit(bytes.constData(), bytes.size()), text);
        EXPECT_EQ(codec->fromUnicode(text), utf8->fromUnicode(text));
        EXPECT_EQ(text.toLocal8Bit(), utf8->fromUnicode(text));
        // Cut anywhere: the state carries the rest across the calls as Qt's codec does.
        for (int cut = 0; cut <= bytes.size(); ++cut) {
            QTextCodec::ConverterState ours;
            QTextCodec::ConverterState theirs;
            const QString a = codec->toUnicode(bytes.constData(), cut, &ours)
                              + codec->toUnicode(bytes.constData() + cut, bytes.size() - cut, &ours);
            const QString b = utf8->toUnicode(bytes.constData(), cut, &theirs)
                              + utf8->toUnicode(bytes.constData() + cut, bytes.size() - cut, &theirs);
            EXPECT_EQ(a, b) << "cut at " << cut;
            EXPECT_EQ(ours.invalidChars, theirs.invalidChars);
        }
    }
    // Text that is not valid UTF-16 (a lone surrogate) and text with a mark at its start.
    for (const QString& text : {QString(QChar(0xd800)) + QStringLiteral("x"), QString(QChar(0xfeff)) + QStringLiteral("y"),
                                QStringLiteral("plain")}) {
        EXPECT_EQ(codec->fromUnicode(text), utf8->fromUnicode(text));
        QTextCodec::ConverterState ours;
        QTextCodec::ConverterState theirs;
        EXPECT_EQ(codec->fromUnicode(text.constData(), text.size(), &ours),
                  utf8->fromUnicode(text.constData(), text.size(), &theirs));
    }
}

} // namespace
