#pragma once

class QObject;

namespace tamrin {

class ViziState;

// When the application is about to quit (also on SIGTERM, which quits it), the open project is
// written to its document at once: an edit made within the autosave's delay is not lost. An
// untitled project writes nothing. The flush lives as long as `root` (the window's root).
void flushingPendingSaveOnTerminate(QObject& root, ViziState& state);

}  // namespace tamrin
