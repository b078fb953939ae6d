// The request guard: only the program's own window may use the local server. The
// window proves itself with the tk_local cookie it got through a one-time sign-in
// link; a second start of the program proves itself with the control secret;
// changing requests must also carry X-TK, which a foreign page can't send unasked.
#include "client/app.h"
#include "common/crypto.h"

namespace tk::client {
namespace {

constexpr std::string_view kNoCookiePage =
    "<p style='font-family:sans-serif'>Open Tarnek Launcher from its shortcut.</p>";

}  // namespace

RouteHandler App::guard(RouteHandler next) {
  return [this, next = std::move(next)](const Request& req, Response& res, const RouteArgs& args) {
    if ("http://" + req.get_header_value("Host") != origin_) return textErr(res, 421, "wrong host");

    common::securityHeaders(res);

    if (req.path == "/boot") return next(req, res, args);

    if (req.path == "/control/window" && req.method == "POST") {
      if (Control.empty() || !common::constantTimeEqual(req.get_header_value("X-TK-Control"), Control))
        return textErr(res, 403, "no");
      OpenWindow();
      res.status = 204;
      return;
    }

    auto cookie = cookieValue(req, "tk_local");
    if (!cookie || !common::constantTimeEqual(*cookie, cookie_)) {
      res.status = 403;
      res.set_content(std::string(kNoCookiePage), "text/html; charset=utf-8");
      return;
    }

    if (req.method != "GET" && req.method != "HEAD") {
      if (auto o = req.get_header_value("Origin"); !o.empty() && o != origin_)
        return textErr(res, 403, "cross-site request");
      if (req.get_header_value("X-TK") != "1") return textErr(res, 403, "missing X-TK header");
    }
    next(req, res, args);
  };
}

void App::bootHandler(const Request& req, Response& res) {
  std::string token = req.get_param_value("t");
  std::optional<Clock::time_point> expiry;
  {
    std::scoped_lock lock(mu_);
    if (auto it = boot_.find(token); it != boot_.end()) {
      expiry = it->second;
      boot_.erase(it);
    }
  }
  if (!expiry || Clock::now() > *expiry)
    return textErr(res, 403, "this link was already used; open Tarnek Launcher from its shortcut");
  res.set_header("Set-Cookie", "tk_local=" + cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
  res.set_redirect("/", 302);
}

}  // namespace tk::client
