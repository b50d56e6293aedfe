/*
 * Judges an extension by Qt's MIME database and remembers the answer, with one lock guarding both
 * the lookup and the store.
 */
#include "Platform/UniformTypes/UniformTypes.h"

#include <QMimeDatabase>

#include <map>
#include <mutex>

namespace platform::UniformTypes {

bool isMovieExtension(const std::string& extension) {
  // One database question per extension: a dropped tree repeats few of them.
  static std::mutex lock;
  static std::map<std::string, bool> known;
  const std::lock_guard<std::mutex> held(lock);
  if (const auto it = known.find(extension); it != known.end()) return it->second;
  static const QMimeDatabase database;
  const QMimeType type =
      database.mimeTypeForFile(QStringLiteral("x.") + QString::fromStdString(extension), QMimeDatabase::MatchExtension);
  bool video = false;
  if (type.isValid() && !type.isDefault()) {
    video = type.name().startsWith(QLatin1String("video/"));
    for (const QString& ancestor : type.allAncestors()) video = video || ancestor.startsWith(QLatin1String("video/"));
  }
  // Past 4096 remembered extensions nothing more is stored and a new one is asked of the database
  // each time, so odd names cannot grow the map without end.
  if (known.size() < 4096) known.emplace(extension, video);
  return video;
}

}  // namespace platform::UniformTypes
