#pragma once

class QWebEngineProfile;

// The one difference between the two Qt builds that concerns the embedded
// browser, beside the core's (qtcompat.h), in the window's library.
namespace qtcompat {

// The embedded browser's profile that every login view shares, kept on disk
// (cookies, storage, cache) under the name "Default" in the program's data and
// cache folders, the same folders in both builds. Qt 5's default profile is
// that one; Qt 6's default profile keeps nothing, so a Qt 6 build makes its
// own, which lives until the application object goes.
QWebEngineProfile *browser_profile();

} // namespace qtcompat
