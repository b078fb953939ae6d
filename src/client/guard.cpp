// The request guard: only the program's own window may use the local server. The
// window proves itself with the tk_local cookie it got through a one-time sign-in
// (its page file posting the token, or the link --no-window logs); a second start of
// the program proves itself with the control secret;
// changing requests must also carry X-TK, which a foreign page can't send unasked.
#include <algorithm>

#include "client/app.h"
#include "common/crypto.h"
#include "common/hex.h"
#include "common/url.h"

namespace tk::client {
namespace {

constexpr std::string_view kNoCookiePage =
    "<p style='font-family:sans-serif'>Open Tarnek Launcher from its shortcut.</p>";
constexpr std::string_view kUsedLink = "this link was already used; open Tarnek Launcher from its shortcut";

// The first value of a field of a form body (application/x-www-form-urlencoded).
std::string formValue(std::string_view body, std::string_view name) {
  for (std::size_t at = 0; at <= body.size();) {
    std::size_t end = std::min(body.find('&', at), body.size());
    std::string_view field = body.substr(at, end - at);
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == '=') {
      std::string value(field.substr(name.size() + 1));
      std::ranges::replace(value, '+', ' ');
      return common::unescapePathSegment(value);
    }
    at = end + 1;
  }
  return {};
}

void removeQuietly(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

}  // namespace

std::string signInPage(std::string_view origin, std::string_view token) {
  // Posted, so the token is in no address: not in the window's, its history or a log.
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tarnek Launcher</title></head><body>"
         "<form method=\"post\" action=\"" + std::string(origin) + "/boot\">"
         "<input type=\"hidden\" name=\"t\" value=\"" + std::string(token) + "\">"
         "<noscript><button type=\"submit\">Open Tarnek Launcher</button></noscript></form>"
         "<script>document.forms[0].submit()</script></body></html>\n";
}

void removeSignInPages(const fs::path& dataDir) {
  std::error_code ec;
  std::vector<fs::path> old;
  for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(kSignInPagePrefix)) old.push_back(it->path());
  for (const auto& file : old) removeQuietly(file);
}

std::string App::newSignInToken() {
  std::string token = common::randHex(24);
  std::scoped_lock lock(mu_);
  boot_[token] = Clock::now() + kBootTokenLife;
  return token;
}

bool App::redeemSignIn(const std::string& token) {
  std::optional<Clock::time_point> expiry;
  std::optional<fs::path> page;
  {
    std::scoped_lock lock(mu_);
    if (auto it = boot_.find(token); it != boot_.end()) {
      expiry = it->second;
      boot_.erase(it);
    }
    if (auto it = signInPages_.find(token); it != signInPages_.end()) {
      page = std::move(it->second);
      signInPages_.erase(it);
    }
  }
  if (page) removeQuietly(*page);
  return expiry && Clock::now() <= *expiry;
}

void App::dropExpiredSignIns(Clock::time_point now) {
  std::vector<fs::path> pages;
  {
    std::scoped_lock lock(mu_);
    for (auto it = boot_.begin(); it != boot_.end();) {
      if (now <= it->second) {
        ++it;
        continue;
      }
      if (auto page = signInPages_.find(it->first); page != signInPages_.end()) {
        pages.push_back(std::move(page->second));
        signInPages_.erase(page);
      }
      it = boot_.erase(it);
    }
  }
  for (const auto& page : pages) removeQuietly(page);
}

void App::dropSignInPages() {
  std::map<std::string, fs::path> pages;
  {
    std::scoped_lock lock(mu_);
    pages.swap(signInPages_);
  }
  for (const auto& [token, page] : pages) removeQuietly(page);
}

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

void App::signIn(const std::string& token, Response& res, bool redirect) {
  if (!redeemSignIn(token)) return textErr(res, 403, std::string(kUsedLink));
  res.set_header("Set-Cookie", "tk_local=" + cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
  if (redirect) return res.set_redirect("/", 302);
  // The post came from a page file, another site: a redirect would go on as that site's
  // navigation, which a SameSite=Strict cookie doesn't go with. The refresh is this
  // origin's own, so the page arrives signed in.
  res.set_header("Cache-Control", "no-store");
  res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=/\">"
                  "<title>Tarnek Launcher</title></head><body><a href=\"/\">Open Tarnek Launcher</a></body></html>\n",
                  "text/html; charset=utf-8");
}

// The link that the user follows by hand (--no-window).
void App::bootHandler(const Request& req, Response& res) { signIn(req.get_param_value("t"), res, true); }

// The window's sign-in page posting its token.
void App::bootForm(const Request& req, Response& res) { signIn(formValue(req.body, "t"), res, false); }

}  // namespace tk::client
