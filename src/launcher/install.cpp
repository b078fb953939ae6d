#include "launcher/install.h"

namespace tk::launcher {

bool installSelf() {
  // Self-installation is not part of this build yet: the program runs from where it is.
  return false;
}

}  // namespace tk::launcher
