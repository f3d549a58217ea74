#pragma once

#include <QString>

class QApplication;
class QIcon;
class QWidget;

namespace startup {

// Qt attributes that must be set before the application object exists:
// high-DPI scaling, and the shared OpenGL contexts the embedded browser needs.
void before_application();

// What every program with the window prepares once the application object
// exists and before any window is made: the application font and Qt's own
// texts in Chinese.
void after_application();

// The application font: "宋体" at the pixel size that equals a default font's
// point size, so every window draws its text at 12 pixels.
void set_application_font();

// Qt's own texts (standard buttons such as 确定/取消, the edit menus of text
// boxes) in Simplified Chinese, whatever the system's language: the window
// is Chinese throughout. The translation file is looked for in `folder`, by
// default Qt's own translations folder. Returns false when it is not there
// or unreadable, which is no failure: those texts then stay in English.
bool load_qt_translations(const QString &folder = QString());

// A window icon from ./resouses ("app.svg", "0.svg" to "3.svg"), or no icon
// when the file is not there: Qt's SVG engine would otherwise warn, in
// English, every time a window asks for it.
QIcon window_icon(const QString &file);
// The one log line naming the window icons missing from ./resouses; empty
// when every one is there.
QString missing_icons_message();

// Keeps a window about to be shown inside the available area of the screen
// (the area without the desktop's panels), whatever the display scale: never
// larger than that area, and, when `near` is a window already shown, centred
// over it and moved wholly inside the area. Without `near` the desktop places it.
void fit_on_screen(QWidget *window, const QWidget *near = nullptr);

// Builds and shows the main window and runs the event loop; returns its result.
int run_main_window(QApplication &app);

} // namespace startup
