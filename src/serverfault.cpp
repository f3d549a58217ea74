#include "serverfault.h"

namespace serverfault {

bool is_server_error(int status) { return status >= 500; }

QString cause(int status) { return QStringLiteral("服务器出错（HTTP %1），请稍后重试").arg(status); }

} // namespace serverfault
