/*
 * Implements the two bases for values without a field table: one keeps a free-form JSON object,
 * the other a plain text. Both answer isSet with false and isValid with true, whatever they hold.
 */
#include "vantor/models/OAIObject.h"

#include "vantor/models/ModelEngine.h"

#include <QJsonDocument>

namespace OpenAPI {

OAIObject::~OAIObject() = default;

QJsonObject OAIObject::asJsonObject() const
{
    return m_object;
}

QString OAIObject::asJson() const
{
    // Compact, so the text is a single line.
    return QString::fromUtf8(QJsonDocument(m_object).toJson(QJsonDocument::Compact));
}

void OAIObject::fromJson(QString json)
{
    // The whole text, unlike a model's read: a NUL is garbage after or inside the document.
    m_object = QJsonDocument::fromJson(json.toUtf8()).object();
}

void OAIObject::fromJsonObject(QJsonObject json)
{
    // Replaces the whole object; keys are not merged.
    m_object = json;
}

bool OAIObject::isSet() const
{
    return false;
}

bool OAIObject::isValid() const
{
    return true;
}

OAIEnum::~OAIEnum() = default;

QJsonValue OAIEnum::asJsonValue() const
{
    return QJsonValue(m_text);
}

QString OAIEnum::asJson() const
{
    // The bare text, without the quotes JSON would need.
    return m_text;
}

void OAIEnum::fromJson(QString text)
{
    m_text = text;
}

void OAIEnum::fromJsonValue(QJsonValue value)
{
    // Anything but a text clears the old one, so no earlier value survives.
    m_text = value.isString() ? value.toString() : QString();
}

bool OAIEnum::isSet() const
{
    return false;
}

bool OAIEnum::isValid() const
{
    return true;
}

} // namespace OpenAPI
