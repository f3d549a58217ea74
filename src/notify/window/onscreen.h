#pragma once

class QWidget;

// Places a dialog inside the available area of the screen it opens on
// (never under a panel, never beyond an edge), shrinking it when the screen
// is smaller than the dialog would like, as at a high display scale.
void keep_on_screen(QWidget *dialog);
