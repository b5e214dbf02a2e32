#pragma once
// How the core sees an authorization module: its result, its identity and its switches.

#include "PermiraTypes.h"

#include <QString>

class QDBusConnection;

namespace chargeAuth {
namespace authModule {

class IChargeAuthModule
{
public:
    virtual ~IChargeAuthModule() = default;

    // Modules are the same when their types are.
    virtual bool operator==(const IChargeAuthModule& other) const = 0;
    virtual bool operator!=(const IChargeAuthModule& other) const = 0;
    virtual PermiraState AuthState() = 0;
    virtual QString AuthStateName() const = 0;
    virtual PermiraModules type() const = 0;
    virtual QString moduleName() const = 0;
    virtual int AuthCause() = 0;
    virtual QString AuthToken() = 0;
    // Called after every successful persistency registration with the daemon's bus.
    virtual void initialize(QDBusConnection* connection) = 0;
    virtual bool isInitialized() = 0;
    virtual void setActive(bool active) = 0;
    virtual bool isActive() const = 0;
};

} // namespace authModule
} // namespace chargeAuth
