#pragma once
// Generates model and enum classes from tables. A model's table lists its fields in key
// order, one row each:
//
//     #define OAIChargingLimits_FIELDS(F)  (one row a line, each line ending in a backslash)
//         F(Int32, maxCurrent, MaxCurrent, max_current, Required)
//         F(Double, maxPower, MaxPower, max_power, Required)
//     VANTOR_MODEL(OAIChargingLimits)              (in the header, inside OpenAPI)
//     VANTOR_MODEL_DEFINE(OAIChargingLimits)       (in the source, inside OpenAPI)
//
// Kinds: String, Int32, Double, Bool, DateTime, Model(T), Enum(T), StringList, ModelList(T),
// AnyObject. Each field gets get<Stem>() (is<Stem>() for Bool), set<Stem>(),
// is_<flag>_Set() and is_<flag>_Valid(). An enum's table lists its constants and texts:
//
//     #define OAIErrorStatus_VALUES(V) V(ACTIVE, "active") V(PASSIVE, "passive")

#include "vantor/models/Internal.h"
#include "vantor/models/ModelEngine.h"

#include <QDateTime>
#include <QMetaType>
#include <QList>
#include <QString>

#include <cstddef>
#include <iterator>

#define VANTOR_TYPE_String QString
#define VANTOR_TYPE_Int32 qint32
#define VANTOR_TYPE_Double double
#define VANTOR_TYPE_Bool bool
#define VANTOR_TYPE_DateTime QDateTime
#define VANTOR_TYPE_Model(T) T
#define VANTOR_TYPE_Enum(T) T
#define VANTOR_TYPE_StringList QList<QString>
#define VANTOR_TYPE_ModelList(T) QList<T>
#define VANTOR_TYPE_AnyObject OAIObject

#define VANTOR_GETTER_String get
#define VANTOR_GETTER_Int32 get
#define VANTOR_GETTER_Double get
#define VANTOR_GETTER_Bool is
#define VANTOR_GETTER_DateTime get
#define VANTOR_GETTER_Model(T) get
#define VANTOR_GETTER_Enum(T) get
#define VANTOR_GETTER_StringList get
#define VANTOR_GETTER_ModelList(T) get
#define VANTOR_GETTER_AnyObject get

#define VANTOR_REQUIRED_Required true
#define VANTOR_REQUIRED_Optional false

#define VANTOR_CAT_(a, b) a##b
#define VANTOR_CAT(a, b) VANTOR_CAT_(a, b)

#define VANTOR_ACCESSORS(kind, key, Stem, flag, req)                                                                   \
    VANTOR_TYPE_##kind VANTOR_CAT(VANTOR_GETTER_##kind, Stem)() const { return m_##flag.value; }                      \
    void set##Stem(const VANTOR_TYPE_##kind& value)                                                                   \
    {                                                                                                                  \
        m_##flag.value = value;                                                                                        \
        m_##flag.set = true;                                                                                           \
    }                                                                                                                  \
    bool is_##flag##_Set() const { return m_##flag.set; }                                                              \
    bool is_##flag##_Valid() const { return m_##flag.valid; }

#define VANTOR_MEMBER(kind, key, Stem, flag, req) detail::Field<VANTOR_TYPE_##kind> m_##flag;

#define VANTOR_MODEL(Class)                                                                                            \
    class Class : public OAIObject                                                                                     \
    {                                                                                                                  \
    public:                                                                                                            \
        Class();                                                                                                       \
        explicit Class(QString json);                                                                                  \
        ~Class() override;                                                                                             \
        void initializeModel();                                                                                        \
        QJsonObject asJsonObject() const override;                                                                     \
        QString asJson() const override;                                                                               \
        void fromJson(QString json) override;                                                                          \
        void fromJsonObject(QJsonObject json) override;                                                                \
        bool isSet() const override;                                                                                   \
        bool isValid() const override;                                                                                 \
        static const detail::ModelDef kModel;                                                                          \
        Class##_FIELDS(VANTOR_ACCESSORS)                                                                               \
    private:                                                                                                           \
        using Self = Class;                                                                                            \
        VANTOR_INTERNAL static const detail::FieldDef kFields[];                                                       \
        Class##_FIELDS(VANTOR_MEMBER)                                                                                  \
    };

// Offsets of members of a polymorphic class (no virtual base): what every supported compiler
// gives, so the library builds with -Wno-invalid-offsetof.
#define VANTOR_FIELD_DEF(kind, key, Stem, flag, req)                                                                   \
    {#key,                                                                                                             \
     #Stem,                                                                                                            \
     #flag,                                                                                                            \
     static_cast<std::uint16_t>(offsetof(Self, m_##flag.value)),                                                       \
     static_cast<std::uint16_t>(offsetof(Self, m_##flag.set)),                                                         \
     static_cast<std::uint16_t>(offsetof(Self, m_##flag.valid)),                                                       \
     VANTOR_REQUIRED_##req,                                                                                            \
     &detail::kOps<VANTOR_TYPE_##kind>},

#define VANTOR_MODEL_DEFINE(Class)                                                                                     \
    Class::Class() { initializeModel(); }                                                                              \
    Class::Class(QString json)                                                                                         \
    {                                                                                                                  \
        initializeModel();                                                                                             \
        fromJson(json);                                                                                                \
    }                                                                                                                  \
    Class::~Class() = default;                                                                                         \
    void Class::initializeModel() { detail::clearFlags(this, kModel); }                                               \
    QJsonObject Class::asJsonObject() const { return detail::write(this, kModel); }                                   \
    QString Class::asJson() const { return detail::indented(asJsonObject()); }                                        \
    void Class::fromJson(QString json) { fromJsonObject(detail::parseObject(json)); }                                 \
    void Class::fromJsonObject(QJsonObject json) { detail::read(this, kModel, json); }                                \
    bool Class::isSet() const { return detail::isSet(this, kModel); }                                                 \
    bool Class::isValid() const { return detail::isValid(this, kModel); }                                             \
    const detail::FieldDef Class::kFields[] = {Class##_FIELDS(VANTOR_FIELD_DEF)};                                      \
    const detail::ModelDef Class::kModel = {#Class, Class::kFields, int(std::size(Class::kFields))};

#define VANTOR_ENUM_CONSTANT(Name, text) Name,
#define VANTOR_ENUM_TEXT(Name, text) text,

#define VANTOR_ENUM(Class)                                                                                             \
    class Class : public OAIEnum                                                                                       \
    {                                                                                                                  \
    public:                                                                                                            \
        enum e##Class { INVALID = 0, Class##_VALUES(VANTOR_ENUM_CONSTANT) };                                           \
        Class();                                                                                                       \
        explicit Class(QString text);                                                                                  \
        ~Class() override;                                                                                             \
        void initializeModel();                                                                                        \
        e##Class getValue() const { return m_value; }                                                                  \
        void setValue(const e##Class& value)                                                                           \
        {                                                                                                              \
            m_value = value;                                                                                           \
            m_set = true;                                                                                              \
        }                                                                                                              \
        QJsonValue asJsonValue() const override;                                                                       \
        QString asJson() const override;                                                                               \
        void fromJson(QString text) override;                                                                          \
        void fromJsonValue(QJsonValue value) override;                                                                 \
        bool isSet() const override { return m_set; }                                                                  \
        bool isValid() const override { return m_valid; }                                                              \
        static const char* const kTexts[];                                                                             \
        static const int kCount;                                                                                       \
                                                                                                                       \
    private:                                                                                                           \
        e##Class m_value = INVALID;                                                                                    \
        bool m_set = false;                                                                                            \
        bool m_valid = false;                                                                                          \
    };

#define VANTOR_ENUM_DEFINE(Class)                                                                                      \
    const char* const Class::kTexts[] = {Class##_VALUES(VANTOR_ENUM_TEXT)};                                            \
    const int Class::kCount = int(std::size(Class::kTexts));                                                           \
    Class::Class() { initializeModel(); }                                                                              \
    Class::Class(QString text)                                                                                         \
    {                                                                                                                  \
        initializeModel();                                                                                             \
        fromJson(text);                                                                                                \
    }                                                                                                                  \
    Class::~Class() = default;                                                                                         \
    void Class::initializeModel()                                                                                      \
    {                                                                                                                  \
        m_value = INVALID;                                                                                             \
        m_set = false;                                                                                                 \
        m_valid = false;                                                                                               \
    }                                                                                                                  \
    QJsonValue Class::asJsonValue() const { return QJsonValue(asJson()); }                                             \
    QString Class::asJson() const { return detail::enumText(m_value, kTexts, kCount); }                               \
    void Class::fromJson(QString text)                                                                                 \
    {                                                                                                                  \
        if (const int match = detail::matchEnum(text, kTexts, kCount)) {                                               \
            m_value = static_cast<e##Class>(match);                                                                    \
            m_set = true;                                                                                              \
            m_valid = true;                                                                                            \
        }                                                                                                              \
    }                                                                                                                  \
    void Class::fromJsonValue(QJsonValue value) { fromJson(value.isString() ? value.toString() : QString()); }

#define VANTOR_DECLARE_METATYPE(Class) Q_DECLARE_METATYPE(OpenAPI::Class)
// Queued signals name the type with or without its namespace.
#define VANTOR_REGISTER_METATYPE(Class)                                                                                \
    qRegisterMetaType<OpenAPI::Class>("OpenAPI::" #Class), qRegisterMetaType<OpenAPI::Class>(#Class),
// Registers every class of a list (a VANTOR_MODELS_... macro) when the library loads.
#define VANTOR_REGISTER_METATYPES(LIST)                                                                                \
    namespace {                                                                                                        \
    [[maybe_unused]] const int kMetaTypes_##LIST = (LIST(VANTOR_REGISTER_METATYPE) 0);                                 \
    }
