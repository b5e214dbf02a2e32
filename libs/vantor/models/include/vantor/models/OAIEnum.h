#pragma once
// The base of the enum models: one enumerated text. An enum model overrides all six
// operations and leaves the kept text empty.

#include <QJsonValue>
#include <QString>

namespace OpenAPI {

class OAIEnum
{
public:
    OAIEnum() = default;
    OAIEnum(const OAIEnum&) = default;
    OAIEnum& operator=(const OAIEnum&) = default;
    virtual ~OAIEnum();

    virtual QJsonValue asJsonValue() const;
    // The kept text, unquoted.
    virtual QString asJson() const;
    virtual void fromJson(QString text);
    // A JSON string's content; any other JSON value keeps an empty text.
    virtual void fromJsonValue(QJsonValue value);
    virtual bool isSet() const;
    virtual bool isValid() const;

private:
    QString m_text;
};

} // namespace OpenAPI
