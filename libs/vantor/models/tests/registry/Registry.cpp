#include "Registry.h"

#include "vantor/models/Models.h"

#include <map>

namespace vantortest {

namespace {

using OpenAPI::OAIEnum;
using OpenAPI::OAIObject;

// What a class adds beyond its base's virtual operations: how to make and copy one, and its
// field table. Two small functions per class keep this file quick to compile.
template <class Base>
struct Entry
{
    Base* (*make)();
    Base* (*clone)(const Base&);
    const OpenAPI::detail::ModelDef* def;
};

template <class T, class Base>
Base* makeAs()
{
    return new T;
}

template <class T, class Base>
Base* cloneAs(const Base& from)
{
    return new T(static_cast<const T&>(from));
}

class ModelDocument : public Document
{
public:
    ModelDocument(const Entry<OAIObject>& entry, OAIObject* model) : m_entry(entry), m_model(model) {}
    bool isEnum() const override { return false; }
    void readText(const QString& text) override { m_model->fromJson(text); }
    bool readValue(const QJsonValue& value) override { return OpenAPI::fromJsonValue(*m_model, value); }
    QString text() const override { return m_model->asJson(); }
    QJsonValue json() const override { return OpenAPI::toJsonValue(*m_model); }
    bool isSet() const override { return m_model->isSet(); }
    bool isValid() const override { return m_model->isValid(); }
    std::unique_ptr<Document> copy() const override
    {
        return std::make_unique<ModelDocument>(m_entry, m_entry.clone(*m_model));
    }
    const OpenAPI::detail::ModelDef* model() const override { return m_entry.def; }
    bool flags(const QString& flag, bool& set, bool& valid) const override
    {
        const QByteArray name = flag.toLatin1();
        // The field table's offsets count from the most derived object.
        return OpenAPI::detail::findFlags(dynamic_cast<const void*>(m_model.get()), *m_entry.def,
                                          QLatin1String(name), set, valid);
    }

private:
    const Entry<OAIObject>& m_entry;
    std::unique_ptr<OAIObject> m_model;
};

class EnumDocument : public Document
{
public:
    EnumDocument(const Entry<OAIEnum>& entry, OAIEnum* value) : m_entry(entry), m_enum(value) {}
    bool isEnum() const override { return true; }
    void readText(const QString& text) override { m_enum->fromJson(text); }
    bool readValue(const QJsonValue& value) override { return OpenAPI::fromJsonValue(*m_enum, value); }
    QString text() const override { return m_enum->asJson(); }
    QJsonValue json() const override { return OpenAPI::toJsonValue(*m_enum); }
    bool isSet() const override { return m_enum->isSet(); }
    bool isValid() const override { return m_enum->isValid(); }
    std::unique_ptr<Document> copy() const override
    {
        return std::make_unique<EnumDocument>(m_entry, m_entry.clone(*m_enum));
    }
    const OpenAPI::detail::ModelDef* model() const override { return nullptr; }
    bool flags(const QString&, bool&, bool&) const override { return false; }

private:
    const Entry<OAIEnum>& m_entry;
    std::unique_ptr<OAIEnum> m_enum;
};

#define VANTOR_REGISTRY_MODEL(Class)                                                                                   \
    {QStringLiteral(#Class),                                                                                           \
     {&makeAs<OpenAPI::Class, OAIObject>, &cloneAs<OpenAPI::Class, OAIObject>, &OpenAPI::Class::kModel}},
#define VANTOR_REGISTRY_ENUM(Class)                                                                                    \
    {QStringLiteral(#Class), {&makeAs<OpenAPI::Class, OAIEnum>, &cloneAs<OpenAPI::Class, OAIEnum>, nullptr}},

const std::map<QString, Entry<OAIObject>>& models()
{
    static const std::map<QString, Entry<OAIObject>> table = {VANTOR_ALL_MODELS(VANTOR_REGISTRY_MODEL)};
    return table;
}

const std::map<QString, Entry<OAIEnum>>& enums()
{
    static const std::map<QString, Entry<OAIEnum>> table = {VANTOR_ENUMS(VANTOR_REGISTRY_ENUM)};
    return table;
}

template <class Table>
QStringList keysOf(const Table& table)
{
    QStringList names;
    for (const auto& entry : table)
        names << entry.first;
    return names;
}

} // namespace

std::unique_ptr<Document> makeDocument(const QString& className)
{
    if (const auto it = models().find(className); it != models().end())
        return std::make_unique<ModelDocument>(it->second, it->second.make());
    if (const auto it = enums().find(className); it != enums().end())
        return std::make_unique<EnumDocument>(it->second, it->second.make());
    return nullptr;
}

QStringList modelClasses()
{
    return keysOf(models());
}

QStringList enumClasses()
{
    return keysOf(enums());
}

} // namespace vantortest
