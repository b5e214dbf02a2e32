// The five record readers over arbitrary request bodies: only the codes of their rules, a
// rejected record writes nothing, and whatever is written is one JSON object.
#include "vas/records/cILFEVChargeParam.h"
#include "vas/records/cILFEVModel.h"
#include "vas/records/cILFEVPowerReq.h"
#include "vas/records/cILFEVPowerStatus.h"
#include "vas/records/cILFEVVin.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

// Rejected bodies log warnings, which would otherwise flood the output of a fuzzing run.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Holds for every record type: status 400 means nothing is written, the result of toJson agrees
// with whether text came out, and that text parses as an object. abort() is what the fuzzer
// registers as a finding.
void checkWritten(const iILFParamParser& record, int status)
{
    QString out;
    const bool written = record.toJson(out);
    if (status == 400 && written)
        abort();
    if (written != !out.isEmpty() || (written && !QJsonDocument::fromJson(out.toUtf8()).isObject()))
        abort();
}

} // namespace

// The first byte picks the reader by its remainder modulo 5 and the rest is the body: a first byte
// of 7 gives 2, the vin reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser runs once, so the handler isn't installed anew for each input.
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    if (size < 1)
        return 0;
    // Invalid UTF-8 becomes replacement characters, and an input of one byte tests the empty body.
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 5) {
    case 0: {
        cILFEVChargeParam record;
        const int status = record.fromJson(body);
        if (status != 200 && status != 201 && status != 400)
            abort();
        checkWritten(record, status);
        QString out;
        // Stricter than the shared check: here a status of 200 or 201 must also lead to written
        // text.
        if ((status == 400) == record.toJson(out))
            abort();
        break;
    }
    case 1: {
        cILFEVPowerStatus record;
        const int status = record.fromJson(body);
        if (status != 200 && status != 201 && status != 400)
            abort();
        checkWritten(record, status);
        break;
    }
    case 2: {
        cILFEVVin record;
        const int status = record.fromJson(body);
        // This reader has no 400; what it cannot use is answered with 201.
        if (status != 200 && status != 201)
            abort();
        checkWritten(record, status);
        break;
    }
    case 3: {
        auto record = std::make_unique<cILFEVPowerReq>();
        const int status = record->fromJson(body);
        if (status != 200 && status != 201)
            abort();
        checkWritten(*record, status);
        break;
    }
    default: {
        cILFEVModel record;
        if (record.fromJson(body) != 200)
            abort();
        // Writes from a copy, so that the copy constructor is exercised too.
        checkWritten(cILFEVModel(record), 200);
        break;
    }
    }
    return 0;
}
