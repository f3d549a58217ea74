#pragma once

class QApplication;

namespace startup {

// Qt attributes that must be set before the application object exists:
// high-DPI scaling, and the shared OpenGL contexts the embedded browser needs.
void before_application();

// The application font: "宋体" at the pixel size that equals a default font's
// point size, so every window draws its text at 12 pixels.
void set_application_font();

// Builds and shows the main window and runs the event loop; returns its result.
int run_main_window(QApplication &app);

} // namespace startup
