#pragma once
// The base of every REST document. Used directly it carries any JSON object whole; a model
// class overrides all six operations and leaves the kept object empty.

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace OpenAPI {

class OAIObject
{
public:
    OAIObject() = default;
    OAIObject(const OAIObject&) = default;
    OAIObject& operator=(const OAIObject&) = default;
    virtual ~OAIObject();

    virtual QJsonObject asJsonObject() const;
    // Compact text of the kept object.
    virtual QString asJson() const;
    // Keeps the text's object: nothing for a text that does not parse or holds an array.
    virtual void fromJson(QString json);
    virtual void fromJsonObject(QJsonObject json);
    virtual bool isSet() const;
    virtual bool isValid() const;

private:
    QJsonObject m_object;
};

} // namespace OpenAPI

Q_DECLARE_METATYPE(OpenAPI::OAIObject)
