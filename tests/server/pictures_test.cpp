/*
 * Tests how pictures are recognised, converted to WebP and served, from plain functions up to a
 * whole server. The first tests call the picture functions on made-up samples and compare decoded
 * pixels with their source. The later ones upload covers and backgrounds through a TestServer and
 * ask for them with two different Accept headers; the last also empties converted columns in the
 * database and has a second server instance fill them. A conversion has two results, a full form
 * and a narrower card form, and an empty string stands for a form that was not made.
 */
#include "pictures.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <array>

#include "pictures_samples.h"
#include "server_fixture.h"

namespace tk::server {
namespace {

using namespace samples;

// The RGBA pixels of a WebP; none when it doesn't decode.
std::optional<std::vector<std::uint8_t>> decodedWebP(const std::string& webp, int& w, int& h) {
  // The decoder allocates the buffer itself and writes the size to w and h; on bytes it can't read
  // it returns null, with nothing to free.
  std::uint8_t* px = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size(), &w, &h);
  if (!px) return std::nullopt;
  // Four bytes a pixel, copied out before the library's buffer is freed. Widening w first keeps
  // the product out of int arithmetic.
  std::vector<std::uint8_t> out(px, px + std::size_t(w) * h * 4);
  WebPFree(px);
  return out;
}

// The type has to come from the bytes, as no file name or content type is passed in. A known
// signature is not enough: a picture is refused when its size is cut off or zero, or when no frame
// gives one.
TEST(RecognisePicture, TypesAndSizesFromTheBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;  // nullptr: not a picture
    std::uint32_t width, height;
  } cases[] = {
      {"png", png(640, 480), "image/png", 640, 480},
      {"jpeg with segments before the frame", jpeg(1920, 1080), "image/jpeg", 1920, 1080},
      {"lossy webp", webpLossy(300, 200), "image/webp", 300, 200},
      {"lossless webp", webpLossless(16384, 2), "image/webp", 16384, 2},
      {"extended webp", webpExtended(20000, 10), "image/webp", 20000, 10},
      {"gif", gif(32, 16), "image/gif", 32, 16},
      {"text", "<svg xmlns='http://www.w3.org/2000/svg'/>", nullptr, 0, 0},
      {"empty", "", nullptr, 0, 0},
      {"png cut in its header", png(1, 1).substr(0, 20), nullptr, 0, 0},
      {"png of zero width", png(0, 5), nullptr, 0, 0},
      {"jpeg without a frame", std::string("\xff\xd8\xff\xda\x00\x02", 6), nullptr, 0, 0},
      {"jpeg cut in its frame header", jpeg(10, 10).substr(0, 26), nullptr, 0, 0},
      {"riff that is not webp", "RIFF\x10\x00\x00\x00WAVEfmt " + std::string(20, '\0'), nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    auto info = recognisePicture(c.bytes);
    if (!c.type) {
      EXPECT_FALSE(info) << c.name << " read as " << info->type;
      continue;
    }
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->type, c.type) << c.name;
    EXPECT_EQ(info->width, c.width) << c.name;
    EXPECT_EQ(info->height, c.height) << c.name;
  }
}

// The mean of each colour channel over the opaque pixels of RGBA (or RGB) pixels.
std::array<double, 3> meanColour(const std::vector<std::uint8_t>& px, int n) {
  std::array<double, 3> sum{};
  double seen = 0;
  for (std::size_t i = 0; i + n <= px.size(); i += n) {
    // Only alpha 0 is left out, because a lossy encoder may change the colour under it freely. A
    // half transparent pixel counts in full.
    if (n == 4 && px[i + 3] == 0) continue;
    for (int k = 0; k < 3; ++k) sum[k] += px[i + k];
    ++seen;
  }
  for (auto& v : sum) v /= seen;
  return sum;
}

// The heights follow from a card width of 360 with the shape kept: 600 x 900 gives 900 * 360 / 600
// = 540, and 800 x 600 gives 270. A picture 360 wide or less has no card form, and neither has one
// whose pixels can't be decoded. A WebP gets no full form, being WebP already.
TEST(WebPForms, PhotosLossyIconsExactCardsSmallerTheRestAsTheyCame) {
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;  // 0: no full form
    bool exact;
    int cardHeight;  // 0: no card form
  } cases[] = {
      {"jpeg cover", artworkJPEG(600, 900), 600, 900, false, 540},
      {"png cover with transparency", artworkPNG(600, 900, true), 600, 900, false, 540},
      {"png icon, kept exact", artworkPNG(64, 64, true), 64, 64, true, 0},
      {"png icon without transparency", artworkPNG(48, 32, false), 48, 32, true, 0},
      {"jpeg no wider than a card", artworkJPEG(360, 480), 360, 480, false, 0},
      {"webp wider than a card", webpFormsOf(artworkJPEG(800, 600), true).full, 0, 0, false, 270},
      {"webp header with nothing after it", webpLossy(300, 200), 0, 0, false, 0},
      {"gif, which may move", gif(32, 16), 0, 0, false, 0},
      {"png header with nothing after it", png(640, 480), 0, 0, false, 0},
      {"jpeg header with nothing after it", jpeg(600, 900), 0, 0, false, 0},
      {"text", "not a picture", 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    auto forms = webpFormsOf(c.bytes, true);
    // The case's name decides this: a PNG counts as transparent unless its name holds "without".
    // Rename a case with care, or the alpha checks below change with it.
    bool alpha = c.bytes.starts_with("\x89PNG") && std::string(c.name).find("without") == std::string::npos;
    if (c.cardHeight == 0) {
      EXPECT_EQ(forms.card, "") << c.name;
    } else {
      int w = 0, h = 0;
      auto px = decodedWebP(forms.card, w, h);
      ASSERT_TRUE(px) << c.name << ": card form";
      EXPECT_EQ(w, int(kCardPictureWidth)) << c.name;
      EXPECT_EQ(h, c.cardHeight) << c.name;
      EXPECT_LT(forms.card.size(), (forms.full.empty() ? c.bytes : forms.full).size()) << c.name;
      // Scaled, it is still the same picture: the same colours on average, and the
      // transparent quarter transparent.
      int sw = 0, sh = 0;
      // This decoder reads WebP alone, so a case with a card but no full form has to be a WebP
      // itself, as the 800 x 600 one is.
      auto source = decodedWebP(forms.full.empty() ? c.bytes : forms.full, sw, sh);
      ASSERT_TRUE(source) << c.name;
      auto was = meanColour(*source, 4), is = meanColour(*px, 4);
      // Averages hide the blending of neighbouring pixels that scaling brings, yet show a swapped
      // channel or a wrong tint; 4 steps of 255 are allowed.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(is[k], was[k], 4) << c.name << ": channel " << k;
      if (alpha) {
        EXPECT_EQ((*px)[3], 0) << c.name << ": the card's left edge is transparent";
      }
    }
    // Comes after the card checks, so that a WebP with a card form but no full one has been
    // through them before the loop moves on.
    if (c.width == 0) {
      EXPECT_EQ(forms.full, "") << c.name;
      continue;
    }
    const std::string& webp = forms.full;
    auto info = recognisePicture(webp);
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->type, "image/webp") << c.name;
    EXPECT_LT(webp.size(), c.bytes.size()) << c.name;
    int w = 0, h = 0;
    auto px = decodedWebP(webp, w, h);
    ASSERT_TRUE(px) << c.name;
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
    // Draws the sample's pixels anew, so the comparison is with the picture before any JPEG or PNG
    // coding. The reference has 4 bytes a pixel with alpha and 3 without, while the decoded WebP
    // has 4 in both cases.
    auto source = artwork(w, h, alpha);
    // Lossy keeps what the eye sees: each channel of what shows within a few steps on
    // average; the transparent quarter stays transparent (its colour is nobody's).
    double off = 0, seen = 0;
    int n = alpha ? 4 : 3;
    for (int i = 0; i < w * h; ++i) {
      if (alpha && source[i * n + 3] == 0) continue;
      for (int k = 0; k < 3; ++k) off += std::abs(int((*px)[i * 4 + k]) - int(source[i * n + k]));
      // Counts channel values, three a pixel, so off / seen is the mean error of one channel.
      seen += 3;
    }
    off /= seen;
    // Exact forms may differ in no visible pixel; for the others a mean error below 12 of 255
    // passes.
    if (c.exact) EXPECT_EQ(off, 0) << c.name;
    else EXPECT_LT(off, 12) << c.name;
    if (alpha) {
      EXPECT_EQ((*px)[3], 0) << c.name << ": the left edge is transparent";
      // Alpha of the last pixel in the top row: at 64 wide, byte 63 * 4 + 3 = 255.
      EXPECT_EQ((*px)[(w - 1) * 4 + 3], 255) << c.name << ": the right edge is opaque";
    }
  }
}

TEST(AcceptsWebP, OnlyWhenTheHeaderNamesIt) {
  struct Case {
    const char* accept;
    bool webp;
  } cases[] = {
      {"image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8", true},  // Chromium's for pictures
      {"image/webp", true},
      {" image/webp ;q=0.5", true},
      {"image/png,image/webp;q=0", false},
      {"image/webp;q=0.000", false},
      {"image/*,*/*;q=0.8", false},
      {"image/webpx", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptsWebP(c.accept), c.webp) << c.accept;
}

}  // namespace

namespace testing {
namespace {

const httplib::Headers kWebP = {{"Accept", "image/avif,image/webp,*/*"}};
// Names no WebP but does hold wildcards, so it must still bring the original.
const httplib::Headers kOlder = {{"Accept", "image/png,image/*,*/*"}};

// A library of custom games named 0, 1, 2, ...
void syncGames(User& pc, int count) {
  Json games = Json::array();
  for (int i = 0; i < count; ++i)
    games.push_back({{"gid", "custom:" + std::to_string(i)}, {"source", "custom"}, {"title", "Game " + std::to_string(i)},
                     {"app_id", ""}, {"installed", true}, {"size_bytes", 0}, {"last_played", 0}, {"playtime_min", 0},
                     {"detail", ""}});
  auto r = pc.post("/api/library/sync", {{"games", games}, {"sources", {"custom"}}});
  // A failed ASSERT in a helper returns from the helper alone; the calling test is marked failed
  // but goes on.
  ASSERT_EQ(r.status, 200) << r.body;
}

// Each kind of picture a user uploads is served as WebP to browsers that take it and as
// it came to the others.
TEST(PictureForms, WebPToWhoTakesItTheOriginalToTheRest) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann"), ben = c.add("ben");
  syncGames(ann, 1);
  // Ben asks for Ann's cover below as her friend, and the request has to be sent before he can
  // accept it. Dividing by 100 lets any 2xx status pass.
  ASSERT_EQ(ann.post("/api/friends", {{"username", "ben"}}).status / 100, 2);
  ASSERT_EQ(ben.post("/api/friends/" + std::to_string(c.idOf("ann")) + "/accept").status / 100, 2);
  std::string cover = samples::artworkJPEG(600, 900), background = samples::artworkPNG(1280, 720, false);
  ASSERT_EQ(ann.putBytes("/api/library/custom:0/cover", cover).status / 100, 2);
  ASSERT_EQ(ann.putBytes("/api/background", background).status / 100, 2);
  std::string coverAt = "/api/covers/" + std::to_string(c.idOf("ann")) + "/custom:0?v=1";
  std::string share = ann.post("/api/share").json().value("token", "");

  struct Case {
    User* who;
    std::string path, original, type;
  } cases[] = {
      {&ann, coverAt, cover, "image/jpeg"},
      {&ben, coverAt, cover, "image/jpeg"},
      {&ann, "/api/background", background, "image/png"},
      {&ann, "/api/background/" + std::to_string(c.idOf("ann")) + "?v=1", background, "image/png"},
      {nullptr, "/api/shared/" + share + "/covers/custom:0", cover, "image/jpeg"},
  };
  User visitor(s);
  for (auto& k : cases) {
    User& who = k.who ? *k.who : visitor;
    auto modern = who.get(k.path, kWebP);
    ASSERT_EQ(modern.status, 200) << k.path << ": " << modern.body;
    EXPECT_EQ(modern.header("Content-Type"), "image/webp") << k.path;
    // Tells caches that the answer depends on the Accept header; without it one browser's WebP
    // could be handed to another that can't show it.
    EXPECT_EQ(modern.header("Vary"), "Accept") << k.path;
    EXPECT_LT(modern.body.size(), k.original.size()) << k.path;
    EXPECT_TRUE(recognisePicture(modern.body)) << k.path;
    auto older = who.get(k.path, kOlder);
    EXPECT_EQ(older.header("Content-Type"), k.type) << k.path;
    EXPECT_EQ(older.body, k.original) << k.path;
  }

  // The card form, to those who take WebP; the original to the others.
  for (auto& k : cases) {
    if (k.path.starts_with("/api/background")) continue;
    User& who = k.who ? *k.who : visitor;
    std::string path = k.path + (k.path.find('?') == std::string::npos ? "?" : "&") + "size=card";
    auto card = who.get(path, kWebP);
    auto info = recognisePicture(card.body);
    ASSERT_TRUE(info) << path << ": " << card.body;
    EXPECT_EQ(info->type, "image/webp") << path;
    EXPECT_EQ(info->width, kCardPictureWidth) << path;
    EXPECT_EQ(info->height, 540u) << path;
    EXPECT_EQ(card.header("Vary"), "Accept") << path;
    EXPECT_EQ(who.get(path, kOlder).body, k.original) << path;
  }

  // A picture WebP can't improve on is served as it came to everyone.
  std::string gif = samples::gif(32, 16);
  // Replaces the JPEG cover from above, so its WebP forms must go with it: a leftover one would
  // show here as image/webp.
  ASSERT_EQ(ann.putBytes("/api/library/custom:0/cover", gif).status / 100, 2);
  auto got = ann.get("/api/covers/" + std::to_string(c.idOf("ann")) + "/custom:0?v=2", kWebP);
  EXPECT_EQ(got.header("Content-Type"), "image/gif");
  EXPECT_EQ(got.body, gif);
}

// Pictures stored before there were WebP forms, or card forms, get theirs in the
// background, a few at a time, each kept at once: what a stopped server did stays done.
TEST(PictureForms, StoredPicturesAreConvertedInTheBackground) {
  TestServer s;
  Community c(s);
  User ann = c.add("ann");
  syncGames(ann, 12);
  // The last a GIF, which has no better form: it must count as done all the same.
  for (int i = 0; i < 12; ++i) {
    // 400 wide is just above the card width of 360, so each of the eleven JPEGs gets a card form.
    std::string picture = i < 11 ? samples::artworkJPEG(400, 600) : samples::gif(32, 16);
    ASSERT_EQ(ann.putBytes("/api/library/custom:" + std::to_string(i) + "/cover", picture).status / 100, 2);
  }
  ASSERT_EQ(ann.putBytes("/api/background", samples::artworkPNG(640, 360, false)).status / 100, 2);
  // NULL means not converted yet, while an empty value means tried without a better result. The
  // GIF depends on that difference, or it would stay on the list for good. Covers are counted by
  // card alone, since both older kinds lack it.
  const char* unconverted =
      "SELECT (SELECT count(*) FROM covers WHERE card IS NULL) + (SELECT count(*) FROM backgrounds WHERE webp IS NULL)";
  EXPECT_EQ(s.db.count(unconverted), 0) << "pictures get their form when they are uploaded";

  // As older servers left them: half the covers from before WebP forms, half with their
  // WebP form but from before card forms.
  auto db = s.db.connect();
  // All twelve lose the card form, then custom:0 to custom:5 their WebP form too, which leaves 12
  // covers and 1 background to do.
  db->exec("UPDATE covers SET card = NULL");
  db->exec("UPDATE covers SET webp = NULL WHERE gid IN ('custom:0', 'custom:1', 'custom:2', 'custom:3', 'custom:4', 'custom:5')");
  db->exec("UPDATE backgrounds SET webp = NULL");
  ASSERT_EQ(s.db.count(unconverted), 13);
  std::string coverAt = "/api/covers/" + std::to_string(c.idOf("ann")) + "/custom:3?v=1";
  EXPECT_EQ(ann.get(coverAt, kWebP).header("Content-Type"), "image/jpeg") << "served as it came until converted";

  // One batch by hand, as a server stopped after it would leave it.
  auto store = store::Store::open(*store::parseLocation(s.db.url(), s.dir.path() / "tarnek.db"));
  auto first = store->picturesWithoutWebP(5);
  ASSERT_EQ(first.size(), 5u);
  for (const auto& p : first) {
    auto forms = webpFormsOf(p.data, p.card);
    store->putWebP(p, forms.full, forms.card);
  }
  // 13 - 5: each putWebP is kept at once, and the batch needs no closing step.
  EXPECT_EQ(s.db.count(unconverted), 8);
  auto next = store->picturesWithoutWebP(100);
  ASSERT_EQ(next.size(), 8u);
  for (const auto& p : next)
    EXPECT_TRUE(std::ranges::none_of(first, [&](const auto& f) { return f.table == p.table && f.key == p.key; }));

  // A server that starts finishes the work.
  auto restarted = Api::open({.data = s.dir.path(), .database = s.db.url()});
  ASSERT_TRUE(restarted);
  EXPECT_TRUE(test::eventually([&] { return s.db.count(unconverted) == 0; }, std::chrono::seconds(30)));
  EXPECT_EQ(s.db.count("SELECT count(*) FROM covers WHERE length(card) > 0"), 11) << "each wider than a card has a card form";
  // One of each older kind: custom:3 had lost both forms, custom:8 only its card.
  for (const char* gid : {"custom:3", "custom:8"}) {
    auto card = recognisePicture(ann.get("/api/covers/" + std::to_string(c.idOf("ann")) + "/" + gid + "?v=1&size=card", kWebP).body);
    ASSERT_TRUE(card) << gid;
    EXPECT_EQ(card->width, kCardPictureWidth) << gid;
  }
  EXPECT_EQ(ann.get(coverAt, kWebP).header("Content-Type"), "image/webp");
  EXPECT_EQ(ann.get("/api/background", kWebP).header("Content-Type"), "image/webp");
  std::string gifAt = "/api/covers/" + std::to_string(c.idOf("ann")) + "/custom:11?v=1";
  EXPECT_EQ(ann.get(gifAt, kWebP).header("Content-Type"), "image/gif");
}

}  // namespace
}  // namespace testing
}  // namespace tk::server
