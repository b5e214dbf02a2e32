/*
 * Builds variable characteristics with optional limits and converts variable lists to const
 * pointers for the controller catalogues.
 */
#include "devicemodel/ComponentBase.h"

namespace devicemodel {

ocpp2::type::VariableCharacteristics Chars(DataType dataType, bool monitorable, UnitName unit,
                                           const QStringList& values, std::optional<double> minLimit,
                                           std::optional<double> maxLimit)
{
    auto c = ocpp2::cmodel::MakeCharacteristics(ocpp2::type::DataEnum(dataType), monitorable,
                                                ocpp2::type::Unit(unit), values);
    // MakeCharacteristics() takes no limits, so they are set afterwards.
    c.minLimit = minLimit;
    c.maxLimit = maxLimit;
    return c;
}

// Copies the pointers one by one, because the two QVector types do not convert into each other.
QVector<const IVariable*> AsConst(const QVector<IVariable*>& list)
{
    QVector<const IVariable*> out;
    out.reserve(list.size());
    for (IVariable* variable : list)
        out.append(variable);
    return out;
}

} // namespace devicemodel
