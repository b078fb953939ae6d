// The launcher as the tests build it: the same program, signed releases checked
// against the test key in tests/fixtures/release-test.pem.
#include <string>
#include <vector>

#include "launcher/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto settings = tk::launcher::thisBuild();
  settings.releaseKey = TK_TEST_RELEASE_KEY;
  return tk::launcher::run(args, settings);
}
