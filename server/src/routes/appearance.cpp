// Each account's appearance settings (a JSON object the page owns) and its private
// background picture.
#include "api.h"
#include "pictures.h"

namespace tk::server {
namespace {

constexpr std::uint32_t kMaxSide = 16384;

}  // namespace

void Api::getSettings(Call& call) {
  auto stored = store_->settings(call.who->user.id);
  call.res.status = 200;
  call.res.set_header("Cache-Control", "no-store");
  call.res.set_content(stored ? *stored + "\n" : "{}\n", "application/json");
}

void Api::putSettings(Call& call) {
  common::Json body;
  if (!bodyObject(call, body)) return;
  store_->putSettings(call.who->user.id, body.dump());
  call.res.status = 204;
}

// The picture's address names its owner (/api/background/<id>), as a cover's does, so
// that a browser keeps each account's picture apart; only the owner gets it. The
// address without an owner is what the pages of older programs still ask for: it is
// answered but never kept, because a browser would hand a kept copy to whoever signs
// in next.
void Api::getBackground(Call& call) {
  const bool addressed = !call.segments.empty();
  if (addressed) {
    std::int64_t owner = 0;
    if (!idSegment(call, 0, owner)) return;
    if (owner != call.who->user.id) return common::jsonErr(call.res, 404, "no background picture");
  }
  auto picture = store_->background(call.who->user.id, formFor(call));
  if (!picture) return common::jsonErr(call.res, 404, "no background picture");
  call.res.status = 200;
  call.res.set_header("Cache-Control", addressed ? "private, max-age=86400" : "no-store");
  call.res.set_content(std::move(picture->data), picture->type);
}

void Api::putBackground(Call& call) {
  auto info = recognisePicture(call.req.body);
  if (!info) return common::jsonErr(call.res, 400, "the picture must be a PNG, JPEG, WebP or GIF file");
  if (info->width > kMaxSide || info->height > kMaxSide)
    return common::jsonErr(call.res, 400, "the picture is larger than 16384 pixels on a side");
  store_->putBackground(call.who->user.id, {info->type, call.req.body, webpFormsOf(call.req.body, false).full});
  call.res.status = 204;
}

void Api::deleteBackground(Call& call) {
  store_->deleteBackground(call.who->user.id);
  call.res.status = 204;
}

}  // namespace tk::server
