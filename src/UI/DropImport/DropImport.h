#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <filesystem>
#include <vector>

#include "Editor/DropImport.h"

namespace tamrin {

class ViziState;

// The window's part of a drop: the dropped URLs are loaded here and their files handed to the
// editor's decision (`DropImport::applyWindow`). Main thread.
namespace DropImport {

// Accepts a drop that offers URLs and applies its local files on a later turn of the event loop,
// unless the project was replaced in between or `window` is gone. False for a drop without URLs.
bool beginWindowDrop(const QList<QUrl>& urls, ViziState& state, QObject& window);
// The local file URLs in their order; anything else is left out.
std::vector<std::filesystem::path> loadFileURLs(const QList<QUrl>& urls);

}  // namespace DropImport

}  // namespace tamrin
