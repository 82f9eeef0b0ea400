// The quote list in the dark theme, in the real program: the status selector
// is drawn by the page in the theme's colours, its value readable and whole
// (the system would draw it light, under the page's light text).
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

using QuoteListDarkTheme = t::DesktopTest;

namespace {
// Relative luminance of an sRGB grey level in [0, 1].
double luminance(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
}  // namespace

TEST_F(QuoteListDarkTheme, TheStatusSelectorIsReadable) {
  if (!t::tool_present("convert")) GTEST_SKIP() << "imagemagick absent";
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  const std::string year = std::to_string(t::local_year());
  json quote = {{"id", "q-1"}, {"profile_id", "default"}, {"number", "DEV-" + year + "-0001"}, {"status", "sent"},
                {"client", "Studio Nord"}, {"subject", "Site"}, {"total_ht", 1200}, {"issued_at", year + "-01-15"},
                {"items", json::array({{{"label", "Audit"}, {"qty", 1}, {"unit_price", 1200}, {"total", 1200}}})}};
  ASSERT_TRUE(t::reopen_at(wd, "#/devis",
                           {{"calvorin.theme", "dark"}, {"calvorin.local_quotes", json::array({quote}).dump()}},
                           "select[aria-label^=\"Statut du devis\"]"));
  ASSERT_EQ(wd.execute("return document.documentElement.getAttribute('data-theme')"), "dark");
  // The start's own cover fades out after the hand-over: the screenshot waits for it to be gone.
  ASSERT_TRUE(t::wait_until([&] { return wd.execute("return document.getElementById('g-splash') === null;") == true; }, 20s, 100ms));
  json box = wd.execute(R"(
    const s = document.querySelector('select[aria-label^="Statut du devis"]');
    s.scrollIntoView({ block: 'center' });
    const r = s.getBoundingClientRect();
    const st = getComputedStyle(s);
    const c = document.createElement('canvas').getContext('2d');
    c.font = st.font;
    const libre = s.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
    return { x: r.x, y: r.y, w: r.width, h: r.height, dpr: devicePixelRatio, texte: s.selectedOptions[0].text,
             tient: c.measureText(s.selectedOptions[0].text).width <= libre,
             schema: getComputedStyle(document.documentElement).colorScheme };
  )");
  EXPECT_EQ(box["texte"], "Envoyé");
  EXPECT_EQ(box["tient"], true) << "the value is shown whole";
  EXPECT_EQ(box["schema"], "dark");

  t::TempDir dir;
  const std::string b64 = (dir.path() / "ecran.b64").string(), png = (dir.path() / "ecran.png").string();
  // Inside the border, left of the arrow: only the field and its text.
  double k = box["dpr"].get<double>();
  int x = static_cast<int>(std::ceil((box["x"].get<double>() + 4) * k));
  int y = static_cast<int>(std::ceil((box["y"].get<double>() + 4) * k));
  int w = static_cast<int>((box["w"].get<double>() - 34) * k);
  int h = static_cast<int>((box["h"].get<double>() - 8) * k);
  std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
  double lo = -1, hi = -1;
  std::string out;
  // On a loaded machine the first shot can come before the scrolled field's text is painted.
  t::wait_until(
      [&] {
        t::write_file(dir.path() / "ecran.b64", wd.get("screenshot").get<std::string>());
        if (t::run({"sh", "-c", "base64 -d \"$0\" > \"$1\"", b64, png}, {}, 30s).exit_code != 0) return false;
        auto r = t::run({"convert", png, "-crop", crop, "+repage", "-colorspace", "Gray",
                         "-format", "%[fx:minima] %[fx:maxima]", "info:"},
                        {}, 30s);
        out = r.out + r.err;
        if (r.exit_code != 0) return false;
        std::istringstream in(r.out);
        in >> lo >> hi;
        return lo >= 0 && hi > lo;
      },
      10s, 250ms);
  ASSERT_GE(lo, 0) << out;
  double ratio = (luminance(hi) + 0.05) / (luminance(lo) + 0.05);
  EXPECT_GE(ratio, 4.5) << "darkest " << lo << ", lightest " << hi;
  EXPECT_LT(lo, 0.3) << "the field is dark in the dark theme";
}
