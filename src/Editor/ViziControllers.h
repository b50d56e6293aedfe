#pragma once

// The vizi, beat and music controllers the editor state owns, each with its host protocol.
#include "Editor/AutoViziController.h"
#include "Editor/BeatController.h"
#include "Editor/FastViziController.h"
#include "Editor/TrendCutGalleryController.h"
