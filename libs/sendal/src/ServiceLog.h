#pragma once
// The service-log category ("svc"): failure lines the station's service staff reads.

#include <QLoggingCategory>

namespace sendal {
const QLoggingCategory& svc();
}
