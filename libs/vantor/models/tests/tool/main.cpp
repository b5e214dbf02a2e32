// vantor_model_tool <Class>: reads a document from stdin (a model: JSON text; an enum: a JSON
// string) and prints one line {"json": <its text>, "isSet": b, "isValid": b}. Exit 2 for an
// unknown class. --classes lists the model classes, then the enums; --lines reads many
// documents, one ["Class", "input"] array per line, and answers a line for each.

#include "Registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// {"json": <text>, "isSet": b, "isValid": b} of a document read from the input.
QByteArray readAndReport(vantortest::Document& document, const QByteArray& input)
{
    if (document.isEnum()) {
        // Qt 5 parses no bare value: wrap it in an array.
        const QJsonArray wrapped = QJsonDocument::fromJson("[" + input + "]").array();
        document.readValue(wrapped.isEmpty() ? QJsonValue() : wrapped.first());
    } else {
        document.readText(QString::fromUtf8(input));
    }
    const QJsonObject line{{QStringLiteral("json"), document.text()},
                           {QStringLiteral("isSet"), document.isSet()},
                           {QStringLiteral("isValid"), document.isValid()}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantor_model_tool <Class> < document\n");
        return 2;
    }
    const QByteArray option(argv[1]);
    if (option == "--classes") {
        for (const QString& name : vantortest::modelClasses())
            std::printf("model %s\n", qPrintable(name));
        for (const QString& name : vantortest::enumClasses())
            std::printf("enum %s\n", qPrintable(name));
        return 0;
    }
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    if (option == "--lines") {
        // Many documents in one run: each line ["Class", "input"], each answer a line.
        while (!in.atEnd()) {
            const QByteArray line = in.readLine();
            if (line.trimmed().isEmpty())
                continue;
            const QJsonArray request = QJsonDocument::fromJson(line).array();
            auto document = vantortest::makeDocument(request.at(0).toString());
            const QByteArray answer = document ? readAndReport(*document, request.at(1).toString().toUtf8())
                                               : QByteArray("{\"error\":\"unknown class\"}");
            std::fputs(answer.constData(), stdout);
            std::fputc('\n', stdout);
        }
        return 0;
    }
    auto document = vantortest::makeDocument(QString::fromLatin1(option));
    if (!document) {
        std::fprintf(stderr, "unknown class %s\n", argv[1]);
        return 2;
    }
    std::fputs(readAndReport(*document, in.readAll()).constData(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
