// Pictures of Steam games, which the server fetches once from Steam's picture servers
// (the portrait library picture) and keeps in the database, misses included for a day,
// so that every user's Steam games have a cover without the program uploading one.
#include "api.h"
#include "common/http_client.h"
#include "pictures.h"

namespace tk::server {
namespace {

constexpr std::int64_t kMissKept = 24 * 3600;
constexpr std::size_t kMaxSteamPicture = 5 << 20;

}  // namespace

void Api::steamCover(Call& call) {
  const std::string& app = call.segments.at(0);
  if (app.empty() || app.size() > 10 || app.find_first_not_of("0123456789") != std::string::npos)
    return common::jsonErr(call.res, 404, "no such picture");
  std::optional<store::Picture> kept;
  store::PictureForm form = formFor(call);
  auto stored = store_->steamPicture(app, form);
  if (stored && !stored->picture.type.empty()) kept = std::move(stored->picture);
  if (!kept) {
    if (stored && now() - stored->fetched_at < kMissKept) return common::jsonErr(call.res, 404, "no such picture");
    auto got = common::send({.method = "GET",
                             .url = opt_.steamCDN + "/" + app + "/library_600x900.jpg",
                             .timeout = std::chrono::seconds(20),
                             .maxBody = kMaxSteamPicture,
                             .followRedirects = true});
    if (got && got->status == 200 && !got->truncated) {
      if (auto info = recognisePicture(got->body)) {
        auto forms = webpFormsOf(got->body, true);
        store_->putSteamPicture(
            app, {info->type, std::move(got->body), std::move(forms.full), std::move(forms.card)}, now());
        // Read back in the form asked for: once for each picture, and the store's choice
        // of form is the one every later answer gets.
        if (auto put = store_->steamPicture(app, form)) kept = std::move(put->picture);
      }
    } else if (got && got->status / 100 == 4) {
      // Steam has no such picture; a failure of ours or theirs is tried again next time.
      store_->putSteamPicture(app, {}, now());
    }
  }
  if (!kept) return common::jsonErr(call.res, 404, "no such picture");
  call.res.status = 200;
  call.res.set_header("Cache-Control", "public, max-age=604800");
  call.res.set_content(std::move(kept->data), kept->type);
}

}  // namespace tk::server
