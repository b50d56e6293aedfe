/*
 * Splits a window drop in two: the drop event only notes the URLs and the project's replacement
 * epoch, and a zero-delay timer filters and applies the files afterwards.
 */
#include "UI/DropImport/DropImport.h"

#include <QTimer>

#include <cstdint>

#include "Editor/ViziState.h"

namespace tamrin::DropImport {

namespace fs = std::filesystem;

std::vector<fs::path> loadFileURLs(const QList<QUrl>& urls) {
  std::vector<fs::path> files;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
  return files;
}

bool beginWindowDrop(const QList<QUrl>& urls, ViziState& state, QObject& window) {
  if (urls.isEmpty()) return false;
  const std::uint64_t epoch = state.currentDocumentReplacementEpoch();
  // The job goes with the window, which the editor state outlives.
  QTimer::singleShot(0, &window, [urls, epoch, &state] {
    const auto files = loadFileURLs(urls);
    if (files.empty()) return;
    if (state.currentDocumentReplacementEpoch() != epoch) return;
    applyWindow(files, state);
  });
  // Promises only that URLs were offered: a drop of web links alone also returns true, and the job
  // then ends without files.
  return true;
}

}  // namespace tamrin::DropImport
