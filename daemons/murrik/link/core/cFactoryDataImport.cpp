#include "core/cFactoryDataImport.h"

#include "core/cMemValue.h"
#include "frames/IcanSignalValue.h"

#include <QStringList>

namespace {

enum class Form { Raw, Byte, Version, Le32, HostName, Flag };

struct Identifier
{
    const char* name;
    int item;
    Form form;
};

// Tried in this order; the first identifier the key contains wins.
const Identifier kIdentifiers[] = {
    {"EEP_MAN_VERSION", EEP_MAN_VERSION, Form::Byte},
    {"EEP_MAN_COM_SERIAL_NUM", EEP_MAN_COM_SERIAL_NUM, Form::Raw},
    {"EEP_MAN_COM_ORDER_NUM", EEP_MAN_COM_ORDER_NUM, Form::Raw},
    {"EEP_MAN_COM_TIMESTAMP", EEP_MAN_COM_TIMESTAMP, Form::Raw},
    {"EEP_MAN_COM_MBID", EEP_MAN_COM_MBID, Form::Byte},
    {"EEP_MAN_COM_HWGK", EEP_MAN_COM_HWGK, Form::Version},
    {"EEP_MAN_COM_FVK", EEP_MAN_COM_FVK, Form::Version},
    {"EEP_MAN_COM_RVK", EEP_MAN_COM_RVK, Form::Version},
    {"EEP_MAN_COM_LIGHTSENSOR_CAL", EEP_MAN_COM_LIGHTSENSOR_CAL, Form::Le32},
    {"EEP_MAN_COM_COLOR_CAL_RED", EEP_MAN_COM_COLOR_CAL_RED, Form::Byte},
    {"EEP_MAN_COM_COLOR_CAL_GREEN", EEP_MAN_COM_COLOR_CAL_GREEN, Form::Byte},
    {"EEP_MAN_COM_COLOR_CAL_BLUE", EEP_MAN_COM_COLOR_CAL_BLUE, Form::Byte},
    {"EEP_MAN_COM_TESTRESULT", EEP_MAN_COM_TESTRESULT, Form::Raw},
    {"EEP_MAN_PWR_SERIAL_NUM", EEP_MAN_PWR_SERIAL_NUM, Form::Raw},
    {"EEP_MAN_PWR_ORDER_NUM", EEP_MAN_PWR_ORDER_NUM, Form::Raw},
    {"EEP_MAN_PWR_TIMESTAMP", EEP_MAN_PWR_TIMESTAMP, Form::Raw},
    {"EEP_MAN_PWR_TESTRESULT", EEP_MAN_PWR_TESTRESULT, Form::Raw},
    {"EEP_MAN_SYS_SERIAL_NUM", EEP_MAN_SYS_SERIAL_NUM, Form::Raw},
    {"EEP_MAN_SYS_ORDER_NUM", EEP_MAN_SYS_ORDER_NUM, Form::Raw},
    {"EEP_MAN_SYS_TIMESTAMP", EEP_MAN_SYS_TIMESTAMP, Form::Raw},
    {"EEP_MAN_SYS_PART_NUM", EEP_MAN_SYS_PART_NUM, Form::Raw},
    {"EEP_MAN_SYS_COUNTRY_CODE", EEP_MAN_SYS_COUNTRY_CODE, Form::Raw},
    {"EEP_MAN_SYS_BRAND_ID", EEP_MAN_SYS_BRAND_ID, Form::Byte},
    {"EEP_MAN_SYS_TESTRESULT", EEP_MAN_SYS_TESTRESULT, Form::Raw},
    {"EEP_DEV_SYS_PUK", EEP_DEV_SYS_PUK, Form::Raw},
    {"EEP_DEV_SYS_DEFAULT_SSID", EEP_DEV_SYS_DEFAULT_SSID, Form::Raw},
    {"EEP_DEV_SYS_DEFAULT_WPA3_KEY", EEP_DEV_SYS_DEFAULT_WPA3_KEY, Form::Raw},
    {"EEP_DEV_SYS_HOST_NAME", EEP_DEV_SYS_HOST_NAME, Form::HostName},
    {"EEP_MAN_SYS_HLC_GLOBAL_ENABLED", EEP_MAN_SYS_HLC_GLOBAL_ENABLED, Form::Flag},
    {"EEP_MAN_SYS_HLC_PNC_TLS", EEP_MAN_SYS_HLC_PNC_TLS, Form::Flag},
    {"EEP_DEV_SYS_PART_NUMBER", EEP_DEV_SYS_PART_NUMBER, Form::Raw},
    {"EEP_DEV_SYS_ECU_HARDWARE_NUMBER", EEP_DEV_SYS_ECU_HARDWARE_NUMBER, Form::Raw},
    {"EEP_DEV_SYS_ECU_HARDWARE_VERSION_NUMBER", EEP_DEV_SYS_ECU_HARDWARE_VERSION_NUMBER, Form::Raw},
    {"EEP_DEV_SYS_ECU_HW_VERSION", EEP_DEV_SYS_ECU_HW_VERSION, Form::Raw},
    {"EEP_DEV_SYS_KORAM_IDENTIFICATION", EEP_DEV_SYS_KORAM_IDENTIFICATION, Form::Raw},
    {"EEP_DEV_CUSTOMER_PART_NUMBER", EEP_DEV_CUSTOMER_PART_NUMBER, Form::Raw},
};

// Failed conversions give 0; the wire keeps the low byte(s).
qint64 decimal(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

QByteArray versionBytes(const QString& clean)
{
    const QStringList parts = clean.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    QByteArray bytes;
    for (int i = 0; i < parts.size() && i < 2; ++i)
        bytes.append(char(quint8(decimal(parts.at(i)))));
    return bytes;
}

} // namespace

cImportStep cFactoryDataImport::parseLine(const QByteArray& bytes)
{
    cImportStep step;
    const int zero = bytes.indexOf('\0');
    step.line = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    const QStringList parts = step.line.split(QLatin1Char('='), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return step;
    const QString& key = parts.at(0);
    const QString& raw = parts.at(1);
    const Identifier* found = nullptr;
    for (const Identifier& id : kIdentifiers) {
        if (key.contains(QLatin1String(id.name))) {
            found = &id;
            break;
        }
    }
    if (!found) {
        step.kind = cImportStep::UnknownIdentifier;
        return step;
    }
    step.identifier = QLatin1String(found->name);
    step.item = found->item;
    step.clean = raw.simplified();
    step.secret = isSecretMemItem(found->item);
    step.kind = cImportStep::Write;
    switch (found->form) {
    case Form::Raw:
        step.bytes = raw.toUtf8();
        break;
    case Form::Byte:
        step.bytes = QByteArray(1, char(quint8(decimal(step.clean))));
        step.numeric = true;
        break;
    case Form::Version:
        step.bytes = versionBytes(step.clean);
        step.numeric = true;
        break;
    case Form::Le32: {
        // A signed 32-bit number; anything else, also one out of that range, is 0.
        bool ok = false;
        const int value = step.clean.toInt(&ok, 10);
        step.bytes = uintToLe4(quint32(ok ? value : 0));
        step.numeric = true;
        break;
    }
    case Form::HostName:
        step.kind = cImportStep::HostName;
        break;
    case Form::Flag:
        step.kind = cImportStep::Flag;
        break;
    }
    return step;
}

QList<cImportStep> cFactoryDataImport::parse(const QByteArray& file)
{
    QList<cImportStep> steps;
    int from = 0;
    while (from < file.size()) {
        const int end = file.indexOf('\n', from);
        const int next = end < 0 ? file.size() : end + 1;
        steps.append(parseLine(file.mid(from, next - from)));
        from = next;
    }
    return steps;
}

QString cFactoryDataImport::logLine(const cImportStep& step, SerialNumber serial)
{
    QString line = QLatin1String("Writing ") + step.identifier + QLatin1Char(' ');
    // The PUK and the WPA3 key never reach a log.
    if (step.secret)
        return line;
    if (step.numeric)
        return line + step.clean + QLatin1Char(' ') + QString::fromLatin1(step.bytes.toHex(' '));
    if (serial == SerialNumber::WithBytes && step.item == EEP_MAN_COM_SERIAL_NUM)
        return line + step.clean + QLatin1Char(' ') + QString::fromLatin1(step.clean.toUtf8().toHex());
    return line + step.clean;
}
