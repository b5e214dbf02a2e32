#include "LogEnv.h"

#include <gtest/gtest.h>

namespace logwelltest {

DltEnv::DltEnv(const QString& extraConfig)
{
    QString error;
    ok = dlt.start(root.file(QStringLiteral("/tmp/dlt")), extraConfig, true, &error);
    if (!ok)
        ADD_FAILURE() << error.toStdString();
}

std::unique_ptr<DltReader> DltEnv::reader() const
{
    auto r = std::make_unique<DltReader>(dlt.port());
    EXPECT_TRUE(r->start()) << "dlt-receive did not connect";
    return r;
}

} // namespace logwelltest
