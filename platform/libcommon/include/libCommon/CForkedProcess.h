#pragma once
// A QProcess whose child Qt makes by fork(). A plain QProcess's child is made by a bare clone,
// which a sanitizer runtime does not see as a fork: in a ThreadSanitizer build the child then
// has the runtime's locks as the parent's other threads held them and can hang on one before
// its exec (or in the exit after a failed one), with the parent waiting for it. Qt makes the
// child of any class derived from QProcess by fork(), which the runtime prepares for.
//
// That child waits for the parent's word before it goes on to its program. A parent that dies
// in between would leave it waiting for ever with all the parent's descriptors (its bus
// connection among them): from fork to setupChildProcess() the child ends with its parent
// (the forking thread). The program itself runs as before, outliving the parent.
//
// The program gets its standard three descriptors and nothing else of the parent: every other
// one is made close-on-exec in the child, also one a library opened without the flag.

#include <QProcess>

namespace libCommon {

// Marks every descriptor from 3 on close-on-exec; by the kernel's listing of them where it has no
// close_range for that. System calls only, no allocation: safe between fork and exec.
void markCloseOnExecFromThree();
void markCloseOnExecByListing();

class CForkedProcess : public QProcess
{
public:
    explicit CForkedProcess(QObject* parent = nullptr);
    ~CForkedProcess() override;

protected:
    // A derived class that overrides this calls it first.
    void setupChildProcess() override;
};

} // namespace libCommon
