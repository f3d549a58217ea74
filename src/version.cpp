/*
 * Gives the build's version number, and the title form with Beta in front.
 */
#include "version.h"

namespace version {

QString number() { return QStringLiteral(QUORBEL_VERSION); }

QString shown() { return QStringLiteral("Beta ") + number(); }

} // namespace version
