#pragma once
// Every document class by name, behind one interface: the table tests, the fuzz target and
// vantor_model_tool reach the classes through it.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>

namespace OpenAPI {
namespace detail {
struct ModelDef;
}
} // namespace OpenAPI

namespace vantortest {

class Document
{
public:
    virtual ~Document() = default;
    virtual bool isEnum() const = 0;
    // A model reads a JSON document's text, an enum its bare text.
    virtual void readText(const QString& text) = 0;
    // Through the value conversion, as a containing document reads a field.
    virtual bool readValue(const QJsonValue& value) = 0;
    // A model's indented text, an enum's bare text.
    virtual QString text() const = 0;
    virtual QJsonValue json() const = 0;
    virtual bool isSet() const = 0;
    virtual bool isValid() const = 0;
    virtual std::unique_ptr<Document> copy() const = 0;
    // A model's field table; null for an enum.
    virtual const OpenAPI::detail::ModelDef* model() const = 0;
    // One field's flags by its flag stem; false when there is no such field.
    virtual bool flags(const QString& flag, bool& set, bool& valid) const = 0;
};

// A default-constructed document of the class, or null for an unknown name.
std::unique_ptr<Document> makeDocument(const QString& className);
QStringList modelClasses();
QStringList enumClasses();

} // namespace vantortest
