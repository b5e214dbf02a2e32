#pragma once
// One interface of an introspection document as lines a test can compare:
// "signal name(types)", "method name(in)out", "property name type access", in served order.

#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

inline QStringList servedMembers(const QString& xml, const QString& interface, int* writable = nullptr)
{
    QStringList served;
    QXmlStreamReader reader(xml);
    bool inInterface = false;
    QString current;
    QString in;
    QString out;
    int readwrite = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringRef tag = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        const bool member = tag == QLatin1String("signal") || tag == QLatin1String("method");
        if (reader.isStartElement() && tag == QLatin1String("interface"))
            inInterface = attributes.value(QLatin1String("name")) == interface;
        if (!inInterface)
            continue;
        if (reader.isStartElement() && member) {
            current = tag.toString() + QLatin1Char(' ') + attributes.value(QLatin1String("name")).toString();
            in.clear();
            out.clear();
        } else if (reader.isStartElement() && tag == QLatin1String("arg")) {
            const bool isOut = attributes.value(QLatin1String("direction")) == QLatin1String("out");
            (isOut ? out : in) += attributes.value(QLatin1String("type")).toString();
        } else if (reader.isEndElement() && member) {
            served << current + QLatin1Char('(') + in + QLatin1Char(')') + out;
        } else if (reader.isStartElement() && tag == QLatin1String("property")) {
            const QString access = attributes.value(QLatin1String("access")).toString();
            readwrite += access == QLatin1String("readwrite");
            served << QStringLiteral("property %1 %2 %3")
                          .arg(attributes.value(QLatin1String("name")).toString(),
                               attributes.value(QLatin1String("type")).toString(), access);
        } else if (reader.isEndElement() && tag == QLatin1String("interface")) {
            inInterface = false;
        }
    }
    if (reader.hasError())
        served << QStringLiteral("error ") + reader.errorString();
    if (writable)
        *writable = readwrite;
    return served;
}
