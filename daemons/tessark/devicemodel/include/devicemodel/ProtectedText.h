#pragma once
// A writable, persistent text whose stored copy is enciphered with the station's
// hardware-bound key: what the store receives (GetValueString) is the marked cipher text,
// never the value. The value itself is read with GetValue.

#include "devicemodel/Component.h"

namespace devicemodel {

class CProtectedText final : public ocpp2::cmodel::IVariable
{
public:
    CProtectedText(ocpp2::cmodel::IComponent* owner, const QString& name,
                   const ocpp2::type::VariableCharacteristics& characteristics);

    const QString& GetName() const override { return m_name; }
    const QString& GetInstance() const override { return m_instance; }
    bool IsReadOnly() const override { return false; }
    bool IsPersistent() const override { return true; }
    // Forced (the store at start): a marked text is deciphered, an unmarked one is an older
    // plain copy and is taken as it is. Otherwise length and values list are checked.
    bool SetValueFromString(const QString& text, bool force) override;
    // The protected form; empty for an empty value or when the key was not usable.
    void GetValueString(QString& text) const override { text = m_stored; }

    const QString& GetValue() const { return m_value; }
    const QString& Value() const { return m_value; }
    void SetValue(const QString& value, bool notify);
    void WriteValue(const QString& value);

    // Text forms of the stored copy, for the store and its tests.
    static QString Protect(const QString& value);
    static bool Unprotect(const QString& stored, QString& value);
    static bool IsProtected(const QString& stored);

private:
    bool Acceptable(const QString& value) const;
    void Store(const QString& value, bool persist, bool notify);

    QString m_value;
    QString m_stored;
    QString m_name;
    QString m_instance;
};

} // namespace devicemodel
