// Games the user adds by hand: any program, shortcut or internet shortcut.
#include <filesystem>

#include "client/app.h"
#include "common/hex.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/platform.h"
#include "scan/util.h"

namespace tk::client {

namespace fs = std::filesystem;

scan::Game customGame(const CustomGame& c) {
  scan::Game g;
  g.gid = c.gid;
  g.source = common::kCustomSource;
  g.title = c.title;
  g.installed = scan::exists(c.path);
  g.folder = common::pathText(common::u8path(c.path).parent_path());
  if (common::unicodeLower(extensionOf(c.path)) == ".exe")
    g.launch = scan::Launch{"exe", c.path, splitArgs(c.args), {}};
  else
    g.launch = scan::Launch{"shell", c.path, {}, {}};
  return g;
}

std::vector<std::string> splitArgs(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  // Quotes and blanks are ASCII, so going byte by byte keeps every other character whole.
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

void App::pickCustom(const Request&, Response& res) {
  auto picked = platform::pickFile();
  if (!picked) return jsonErr(res, 500, "couldn't open the file picker");
  std::string_view path = *picked;
  auto sep = path.find_last_of("\\/");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  name.remove_suffix(extensionOf(path).size());
  writeJSON(res, 200, common::Json{{"path", path}, {"title", name}});
}

void App::addCustom(const Request& req, Response& res) {
  auto body = readJSON(req);
  std::optional<std::string> title, path, args;
  if (!body || !body->is_object() || !readMember(*body, "title", title) || !readMember(*body, "path", path) ||
      !readMember(*body, "args", args))
    return jsonErr(res, 400, "invalid JSON");
  std::string name(common::trimUnicodeSpace(title.value_or("")));
  std::string file = path.value_or(""), argText = args.value_or("");

  if (name.empty() || common::codePoints(name) > 120) return jsonErr(res, 400, "give it a name (max 120 characters)");
  std::string ext = common::unicodeLower(extensionOf(file));
  if (!scan::isAbsolutePath(file) || (ext != ".exe" && ext != ".lnk" && ext != ".url"))
    return jsonErr(res, 400, "pick an .exe, shortcut (.lnk) or .url file");
  if (!scan::exists(file)) return jsonErr(res, 400, "that file doesn't exist");
  if (argText.size() > 500) return jsonErr(res, 400, "arguments are too long");

  std::string gid = "custom:" + common::randHex(8);
  (void)cfg_->update([&](Config& c) { c.custom.push_back({gid, name, file, argText}); });
  (void)Scan(Clock::now() + kLookupScanTime);
  writeJSON(res, 200, common::Json{{"gid", gid}});
}

void App::deleteCustom(const std::string& gid, Response& res) {
  (void)cfg_->update([&](Config& c) { std::erase_if(c.custom, [&](const CustomGame& g) { return g.gid == gid; }); });
  (void)Scan(Clock::now() + kLookupScanTime);
  writeJSON(res, 200, common::Json{{"ok", true}});
}

}  // namespace tk::client
