#pragma once

// The export flows' modal steps as window dialogs: the review alert before a movie export, and
// the save panels for the movie and the frame. Without an application they answer "cancelled".

#include <filesystem>
#include <optional>

#include "Editor/ExportController.h"

class QWidget;

namespace tamrin::ExportPanels {

// True only when the user chose "Choose Destination…".
bool confirmMoviePreflight(QWidget* parent, const ExportPreflightSummary& summary);
std::optional<std::filesystem::path> pickMovieDestination(QWidget* parent, const VideoProject& project, bool mp4);
std::optional<std::filesystem::path> pickFrameDestination(QWidget* parent, const VideoProject& project);

// The three above, shown over `parent`.
ExportController::Panels make(QWidget* parent);

}  // namespace tamrin::ExportPanels
