#pragma once

#include <string>

namespace tamrin {

// Opens an https page in the user's default browser. Only the program's own constant addresses
// come here; anything but an https address is refused (false), as is a failed launch.
bool openWebPage(const std::string& httpsAddress);

}  // namespace tamrin
