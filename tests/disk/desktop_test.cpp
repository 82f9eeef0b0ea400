// The real program on a nearly full disk: the page warns until space is back.
#include <gtest/gtest.h>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using namespace std::chrono_literals;

namespace {

const std::string kWarning =
    "Espace disque presque épuisé : il reste moins de 64 Mo sur le disque des données de Calvorin. Vos "
    "modifications risquent de ne pas être enregistrées tant que de la place n'aura pas été libérée.";

using FreeSpaceDesktop = t::DesktopTest;

TEST_F(FreeSpaceDesktop, AFullDiskShowsALastingWarningUntilSpaceIsFreed) {
  // Mounted on the data folder before the program starts, so the free space it sees there is this
  // small disk's and not the machine's.
  t::SmallTmpfs disk(desktop.home.data_home(), 160);
  if (!disk.ok()) GTEST_SKIP() << "montage d'un tmpfs refusé";
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  // Null stands for no banner and a string for a shown one, which is what the waits below test.
  const std::string banner =
      "const b = document.querySelector('[data-espace-disque]'); return b ? b.textContent : null;";
  ASSERT_TRUE(t::element_shown(wd, ".g-app"));
  t::sleep_ms(2500);  // more than one check
  EXPECT_TRUE(wd.execute(banner).is_null());

  const auto filler = desktop.home.data_home() / "remplissage";
  // 16 MiB is the room left, not the size written; that is under the 64 of the warning.
  ASSERT_TRUE(disk.fill(filler, 16 * 1024 * 1024));
  ASSERT_TRUE(t::wait_until([&] { return wd.execute(banner).is_string(); }, 20s, 200ms));
  EXPECT_EQ(wd.execute(banner), kWarning);
  t::sleep_ms(2500);  // it stays
  EXPECT_EQ(wd.execute(banner), kWarning);

  // Same session, no reload: the page has to take the banner away by itself.
  std::filesystem::remove(filler);
  EXPECT_TRUE(t::wait_until([&] { return wd.execute(banner).is_null(); }, 20s, 200ms));
}

}  // namespace
