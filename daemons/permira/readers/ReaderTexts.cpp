/*
 * Turns JSON text about tags, connected cars and hardware into checked values. Each function
 * parses its text afresh and keeps nothing between calls. Malformed or incomplete input ends in an
 * empty string, nullopt or 0, so a caller tests the result and needs no separate error path.
 */
#include "ReaderTexts.h"

#include "types/nfc/CNfcTagInfo.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace readertexts {

QString presentTagId(const QString& tagText)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(tagText.toUtf8(), &error);
    // Text that does not parse gives a null document, which is no object either: broken JSON logs
    // this line and the warning below before the empty answer.
    if (document.isNull())
        qCritical("[CNFCReader] Failed to parse content: %s", qPrintable(error.errorString()));
    if (!document.isObject()) {
        qWarning() << "[CNFCReader] The sent Tag is no JSON object!";
        return QString();
    }
    nfc::CNfcTagInfo tag;
    tag.LoadFromJson(document.object());
    if (tag.id.isEmpty()) {
        qWarning() << "[CNFCReader] The sent Tag is empty!";
        return QString();
    }
    return tag.present ? tag.id : QString();
}

std::optional<HeldTag> heldTag(const QString& tagText)
{
    const QJsonDocument document = QJsonDocument::fromJson(tagText.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    nfc::CNfcTagInfo tag;
    tag.LoadFromJson(document.object());
    if (!tag.present || tag.id.isEmpty() || !tag.timestamp.isValid())
        return std::nullopt;
    return HeldTag{tag.id, tag.timestamp};
}

std::optional<scc::data::CConnectedCarDetails> pncDetails(const QString& carDetailsText)
{
    const QJsonDocument document = QJsonDocument::fromJson(carDetailsText.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    scc::data::CConnectedCarDetails details;
    if (!details.Deserialize(document.object()) || details.certificate.isEmpty())
        return std::nullopt;
    return details;
}

int hwFvkMajor(const QString& identText)
{
    const QJsonValue value = QJsonDocument::fromJson(identText.toUtf8()).object().value(QStringLiteral("HwFvkMajor"));
    if (!value.isDouble())
        return 0;
    // The range test is negated so that NaN fails it too, and it comes before the int cast, which
    // is undefined for a double out of range. 3.0 gives 3; 3.5 casts to 3, differs and gives 0.
    const double number = value.toDouble();
    // Only a whole number in range counts; anything else is no major version.
    if (!(number >= -2147483648.0 && number <= 2147483647.0) || number != double(int(number)))
        return 0;
    return int(number);
}

} // namespace readertexts
