#pragma once

#include <QString>

// An answer with an HTTP status of 500 or more comes from a platform that
// failed, whatever its text: the session is not to blame, and logging in
// again would not help. The fetch, the application run and the preview's
// picture name it so, in one wording, at every call they make.
namespace serverfault {

bool is_server_error(int status);

// The cause for a failure line: "服务器出错（HTTP 502），请稍后重试".
QString cause(int status);

} // namespace serverfault
