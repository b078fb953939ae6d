// GOG. Every game that GOG Galaxy or one of GOG's offline installers put on the PC has a
// goggame-<product id>.info in its folder: JSON with the game's "name", its "gameId" and
// "rootGameId" (an add-on names the game it belongs to) and its "playTasks", the ways to
// start it; the primary one ("isPrimary") of type "FileTask" names a program by its
// "path" relative to the folder, with "arguments" and a "workingDir" of its own.
#include "common/json.h"
#include "scan/scan.h"

namespace tk::scan {

std::optional<GogInfo> gogInfo(std::string_view text) {
  auto j = common::Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  GogInfo info;
  std::string gameId, rootGameId;
  if (!common::readMember(j, "name", info.name) || !common::readMember(j, "gameId", gameId) ||
      !common::readMember(j, "rootGameId", rootGameId))
    return std::nullopt;
  bool primary = false;
  if (const auto* tasks = common::member(j, "playTasks"); tasks && tasks->is_array()) {
    for (const auto& task : *tasks) {
      bool isPrimary = false;
      std::string type, path, arguments, workingDir;
      if (!task.is_object() || !common::readMember(task, "isPrimary", isPrimary) || !isPrimary ||
          !common::readMember(task, "type", type) || type != "FileTask" || !common::readMember(task, "path", path) ||
          path.empty() || !common::readMember(task, "arguments", arguments) ||
          !common::readMember(task, "workingDir", workingDir))
        continue;
      info.program = std::move(path);
      info.arguments = std::move(arguments);
      info.workingDir = std::move(workingDir);
      primary = true;
      break;
    }
  }
  info.addOn = !primary || (!rootGameId.empty() && rootGameId != gameId);
  return info;
}

}  // namespace tk::scan
