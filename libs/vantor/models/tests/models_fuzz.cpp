// libFuzzer entry: the bytes are a request body and a path or query value. Every registered
// document reads them as its text and through the value conversion; what it writes must be
// JSON that an independent reader takes, and read again must write the same text. Every text
// conversion reads them too; what one takes must be written as a text that reads back to it.

#include "Registry.h"

#include "vantor/models/Conversions.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void roundTrip(const QString& name, const QString& text)
{
    auto again = vantortest::makeDocument(name);
    again->readText(text);
    check(again->text() == text);
}

template <class T>
void readsBack(const QString& text)
{
    T value{};
    if (!OpenAPI::fromStringValue(text, value))
        return;
    T again{};
    check(OpenAPI::fromStringValue(OpenAPI::toStringValue(value), again) && again == value);
}

void textConversions(const QString& text)
{
    readsBack<qint32>(text);
    readsBack<qint64>(text);
    bool flag = false;
    check(!OpenAPI::fromStringValue(text, flag) || OpenAPI::toStringValue(flag) == text);
    // Written without fractions of a second, and not at all beyond the year 9999.
    const QDateTime start(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    QDateTime when = start;
    if (OpenAPI::fromStringValue(text, when)) {
        const QString written = OpenAPI::toStringValue(when);
        QDateTime again = start;
        check(written.isEmpty()
              || (OpenAPI::fromStringValue(written, again) && again == when.addMSecs(-when.time().msec())));
    }
    QDate day;
    if (OpenAPI::fromStringValue(text, day)) {
        const QString written = OpenAPI::toStringValue(day);
        QDate again;
        check(written.isEmpty() || (OpenAPI::fromStringValue(written, again) && again == day));
    }
    // Six significant digits: no exact way back, only no fault on the way.
    double number = 0;
    OpenAPI::fromStringValue(text, number);
    float single = 0;
    OpenAPI::fromStringValue(text, single);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStringList models = vantortest::modelClasses();
    static const QStringList enums = vantortest::enumClasses();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    const QJsonArray wrapped = QJsonDocument::fromJson("[" + bytes + "]").array();
    const QJsonValue value = wrapped.isEmpty() ? QJsonValue() : wrapped.first();
    textConversions(text);

    for (const QString& name : models) {
        auto document = vantortest::makeDocument(name);
        document->readText(text);
        const QString written = document->text();
        const std::string utf8 = written.toStdString();
        check(nlohmann::json::accept(utf8));
        roundTrip(name, written);
        auto copy = document->copy();
        check(copy->text() == written && copy->isSet() == document->isSet() && copy->isValid() == document->isValid());
        document->readValue(value);
        roundTrip(name, document->text());
    }
    for (const QString& name : enums) {
        auto document = vantortest::makeDocument(name);
        document->readText(text);
        document->readValue(value);
        const QString written = document->text();
        auto again = vantortest::makeDocument(name);
        again->readText(written);
        check(again->text() == written);
    }
    return 0;
}
