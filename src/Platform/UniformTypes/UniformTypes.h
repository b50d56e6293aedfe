#pragma once

#include <string>

// The uniform type a file name's extension stands for, as the desktop's shared MIME database
// names it.
namespace platform::UniformTypes {

// Whether a file named "x.<extension>" is a video type of the database, or a type derived from
// one. By the name alone: nothing is opened or read. Any thread.
bool isMovieExtension(const std::string& extension);

}  // namespace platform::UniformTypes
