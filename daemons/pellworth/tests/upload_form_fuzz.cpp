// libFuzzer entry: the first line is the Content-Type value, the rest the body of an upload
// form. The parser never fails, fills nothing when the head refuses the form, and accepts
// only a ".raucb" name directly in the upload folder.
#include "core/UploadForm.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <cstdlib>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    const int lineEnd = input.indexOf('\n');
    const QByteArray head = lineEnd < 0 ? input : input.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? QByteArray() : input.mid(lineEnd + 1);

    using pellworth::upload::sForm;
    const sForm form = pellworth::upload::parse({{QStringLiteral("Content-Type"), QString::fromUtf8(head)}}, body);
    const QString fields[] = {form.name, form.contentType, form.path, form.size, form.md5, form.sha1};
    for (const QString& field : fields) {
        if (form.outcome != sForm::PARSED && !field.isEmpty())
            std::abort();
    }
    const QString folder = QStringLiteral("/media/persistence/upload");
    if (pellworth::upload::accepted(form, folder)) {
        if (!form.name.endsWith(QLatin1String(".raucb")) || form.name.contains(QLatin1Char('/')))
            std::abort();
        if (QDir::cleanPath(QFileInfo(form.path).absolutePath()) != folder)
            std::abort();
    }
    return 0;
}
