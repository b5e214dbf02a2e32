#pragma once
// What the served SECC interface needs of the tariff components: the controller keeps the
// profile stack to renegotiate OCPP tariffs, the table source gives the current cost text,
// and the web tariff table gives the price of a moment of the session.

#include <QJsonArray>
#include <QString>

class ChargeProfileStack;

class iSccTariff
{
public:
    virtual ~iSccTariff() = default;
    // The tariff controller keeps a reference; the stack outlives it.
    virtual void useProfileStack(ChargeProfileStack& stack) = 0;
    virtual QString currentCost() const = 0;
    // Price of the table entry covering the session second.
    virtual double webPriceForTime(const QJsonArray& table, int seconds) const = 0;
};
