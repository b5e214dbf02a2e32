#pragma once
// Test support of the product setup: a brand written into the scratch station root and read
// by a cBranding of the test's own, and the setup file at its station path.

#include "clients/branding/cBranding.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <memory>

namespace setuptest {

// Writes the brand's feature list (vendor and model names per metering variant) and makes it
// the current brand; the returned object has read it.
std::unique_ptr<cBranding> makeBrand(const QString& name, const QString& vendor = QStringLiteral("BrandVendor"));

// Writes "ocpp.config" where the daemon reads it; returns its path.
QString writeSetupFile(const QByteArray& content);

} // namespace setuptest
