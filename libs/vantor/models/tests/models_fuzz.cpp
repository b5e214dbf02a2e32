// libFuzzer entry: the bytes are a request body. Every registered document reads them as its
// text and through the value conversion; what it writes must be JSON that an independent
// reader takes, and read again must write the same text.

#include "Registry.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStringList models = vantortest::modelClasses();
    static const QStringList enums = vantortest::enumClasses();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    const QJsonArray wrapped = QJsonDocument::fromJson("[" + bytes + "]").array();
    const QJsonValue value = wrapped.isEmpty() ? QJsonValue() : wrapped.first();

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
