#include "Registry.h"

#include "vantor/models/Models.h"

#include <functional>
#include <map>

namespace vantortest {

namespace {

template <class T>
class ModelDocument : public Document
{
public:
    bool isEnum() const override { return false; }
    void readText(const QString& text) override { m_model.fromJson(text); }
    bool readValue(const QJsonValue& value) override { return OpenAPI::fromJsonValue(m_model, value); }
    QString text() const override { return m_model.asJson(); }
    QJsonValue json() const override { return OpenAPI::toJsonValue(m_model); }
    bool isSet() const override { return m_model.isSet(); }
    bool isValid() const override { return m_model.isValid(); }
    std::unique_ptr<Document> copy() const override { return std::make_unique<ModelDocument>(*this); }
    const OpenAPI::detail::ModelDef* model() const override { return &T::kModel; }
    bool flags(const QString& flag, bool& set, bool& valid) const override
    {
        const QByteArray name = flag.toLatin1();
        return OpenAPI::detail::findFlags(&m_model, T::kModel, QLatin1String(name), set, valid);
    }

private:
    T m_model;
};

template <class T>
class EnumDocument : public Document
{
public:
    bool isEnum() const override { return true; }
    void readText(const QString& text) override { m_enum.fromJson(text); }
    bool readValue(const QJsonValue& value) override { return OpenAPI::fromJsonValue(m_enum, value); }
    QString text() const override { return m_enum.asJson(); }
    QJsonValue json() const override { return OpenAPI::toJsonValue(m_enum); }
    bool isSet() const override { return m_enum.isSet(); }
    bool isValid() const override { return m_enum.isValid(); }
    std::unique_ptr<Document> copy() const override { return std::make_unique<EnumDocument>(*this); }
    const OpenAPI::detail::ModelDef* model() const override { return nullptr; }
    bool flags(const QString&, bool&, bool&) const override { return false; }

private:
    T m_enum;
};

using Factory = std::function<std::unique_ptr<Document>()>;

#define VANTOR_REGISTRY_MODEL(Class) {QStringLiteral(#Class), [] { return std::make_unique<ModelDocument<OpenAPI::Class>>(); }},
#define VANTOR_REGISTRY_ENUM(Class) {QStringLiteral(#Class), [] { return std::make_unique<EnumDocument<OpenAPI::Class>>(); }},

const std::map<QString, Factory>& models()
{
    static const std::map<QString, Factory> table = {VANTOR_ALL_MODELS(VANTOR_REGISTRY_MODEL)};
    return table;
}

const std::map<QString, Factory>& enums()
{
    static const std::map<QString, Factory> table = {VANTOR_ENUMS(VANTOR_REGISTRY_ENUM)};
    return table;
}

QStringList keysOf(const std::map<QString, Factory>& table)
{
    QStringList names;
    for (const auto& entry : table)
        names << entry.first;
    return names;
}

} // namespace

std::unique_ptr<Document> makeDocument(const QString& className)
{
    for (const auto* table : {&models(), &enums()}) {
        const auto it = table->find(className);
        if (it != table->end())
            return it->second();
    }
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
