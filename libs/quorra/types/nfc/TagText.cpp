#include "types/nfc/TagText.h"

#include "types/nfc/CNfcTagInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace chargepoint {

TagRead ReadTagText(const QString& text)
{
    TagRead read;
    if (!text.contains(QLatin1Char('{'))) {
        read.id = text;
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            read.outcome = TagRead::Outcome::NotJson;
            return read;
        }
        nfc::CNfcTagInfo tag;
        if (!tag.LoadFromJson(doc.object())) {
            read.outcome = TagRead::Outcome::Unreadable;
            return read;
        }
        if (!tag.present) {
            read.outcome = TagRead::Outcome::NotPresent;
            return read;
        }
        read.id = tag.id;
    }
    // Card numbers are 4, 7 or 8 bytes; anything else with a colon is written as a MAC address.
    const int length = read.id.size();
    read.isCard = !read.id.contains(QLatin1Char(':')) || length == 4 || length == 7 || length == 8;
    return read;
}

} // namespace chargepoint
