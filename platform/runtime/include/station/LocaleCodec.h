#pragma once
// Qt takes its codec for local 8-bit text (program arguments, file names, the environment,
// messages on stderr) from ICU: finding it reads ICU's converter alias table and touches about
// 1 MiB of ICU and Qt Core that a daemon keeps resident for good.

namespace station {

// Installs, before the QCoreApplication is made, a locale codec that converts ASCII text itself
// and hands every other text to Qt's own UTF-8 codec at its first use. Only where the
// environment's character set is UTF-8 or the C locale's ASCII, for which Qt settles on UTF-8
// too, so every conversion gives what it gave before. True when installed.
bool installLocaleCodec();

} // namespace station
