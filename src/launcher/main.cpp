/*
 * Passes the arguments, without the program path, to run.
 */
#include <string>
#include <vector>

#include "launcher/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return tk::launcher::run(args);
}
