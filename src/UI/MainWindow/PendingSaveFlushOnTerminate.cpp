/*
 * Flushes the pending save on `aboutToQuit`; the application object must already exist, and
 * `state` must outlive the connection.
 */
#include "UI/MainWindow/PendingSaveFlushOnTerminate.h"

#include <QCoreApplication>

#include "Editor/ViziState.h"

namespace tamrin {

void flushingPendingSaveOnTerminate(QObject& root, ViziState& state) {
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &root,
                   [&state] { state.flushPendingSave(); });
}

}  // namespace tamrin
