#pragma once

// The project-document test lives with the editor state, where window drops use it too.
#include "Editor/ExternalProjectOpen.h"
