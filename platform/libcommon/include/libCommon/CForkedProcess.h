#pragma once
// A QProcess whose child Qt makes by fork(). A plain QProcess's child is made by a bare clone,
// which a sanitizer runtime does not see as a fork: in a ThreadSanitizer build the child then
// has the runtime's locks as the parent's other threads held them and can hang on one before
// its exec (or in the exit after a failed one), with the parent waiting for it. Qt makes the
// child of any class derived from QProcess by fork(), which the runtime prepares for.

#include <QProcess>

namespace libCommon {

class CForkedProcess : public QProcess
{
public:
    using QProcess::QProcess;
};

} // namespace libCommon
