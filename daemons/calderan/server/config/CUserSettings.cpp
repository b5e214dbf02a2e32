// The settings of one energy manager: every value kept as text.
#include "config/cConfigurationHandler.h"

cConfigurationHandler::CUserSettings::CUserSettings(const QJsonObject& object)
{
    // Only JSON strings keep their text: QJsonValue::toString() turns a number or a boolean into
    // empty text, which reads back as 0 or false.
    for (auto it = object.begin(); it != object.end(); ++it)
        m_values.insert(it.key(), it.value().toString());
}

// Missing keys and text that is not a whole decimal number give 0, so only HasSetting tells a
// stored 0 from no value.
int cConfigurationHandler::CUserSettings::GetIntValue(const QString& key) const
{
    return m_values.value(key).toInt(nullptr, 10);
}

bool cConfigurationHandler::CUserSettings::GetBoolValue(const QString& key) const
{
    // Checked in order: empty is false, then the word or the first digit decides, so "10" is true
    // and "0.5" false. Other text counts as a number: "-2" is true, "yes" false.
    const QString text = m_values.value(key).toLower();
    if (text.isEmpty())
        return false;
    if (text == QLatin1String("true") || text.startsWith(QLatin1Char('1')))
        return true;
    if (text == QLatin1String("false") || text.startsWith(QLatin1Char('0')))
        return false;
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    return ok && number != 0;
}

void cConfigurationHandler::CUserSettings::Set(const QString& key, bool value)
{
    m_values.insert(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void cConfigurationHandler::CUserSettings::Set(const QString& key, int value)
{
    m_values.insert(key, QString::number(value));
}

void cConfigurationHandler::CUserSettings::Set(const QString& key, const QString& value)
{
    m_values.insert(key, value);
}

QJsonObject cConfigurationHandler::CUserSettings::ToJson() const
{
    QJsonObject object;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}
