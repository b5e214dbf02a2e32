#include "vas/records/cILFEVModel.h"

#include "vas/records/RecordJson.h"

#include <QJsonObject>

using namespace vas::recordjson;

cILFEVModel::cILFEVModel(const cILFEVModel& other) : iILFParamParser()
{
    *this = other;
}

cILFEVModel& cILFEVModel::operator=(const cILFEVModel& other)
{
    // Set fields are taken over as text, unset ones become unset.
    m_EVBrand = other.m_EVBrand ? std::optional<QString>(QString(*other.m_EVBrand)) : std::nullopt;
    m_EVModel = other.m_EVModel ? std::optional<QString>(QString(*other.m_EVModel)) : std::nullopt;
    return *this;
}

void cILFEVModel::clear()
{
    m_EVBrand.reset();
    m_EVModel.reset();
}

bool cILFEVModel::toJson(QString& json) const
{
    QJsonObject o;
    putIfSet(o, "EVBrand", m_EVBrand);
    putIfSet(o, "EVModel", m_EVModel);
    json = compactText(o);
    return true;
}

int cILFEVModel::fromJson(const QString& json)
{
    const QJsonObject o = objectOf(json);
    readText(o, "EVBrand", m_EVBrand);
    readText(o, "EVModel", m_EVModel);
    return 200;
}
