#pragma once

namespace tk::launcher {

// Installs this copy into the user's programs folder and starts the installed copy;
// true only when that copy was started and this process must end.
bool installSelf();

}  // namespace tk::launcher
