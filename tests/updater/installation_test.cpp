// Which installations the program replaces itself and which the system's
// package manager updates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"
#include "updater/installation.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;

TEST(InstalledBySystem, OwnerWritabilityAndThePackageDatabase) {
  t::TempDir dir;
  auto file = [&](const std::string& name) {
    fs::path p = dir.path() / name;
    t::write_file(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms(0755));
    return p;
  };
  fs::path own = file("calvorin");
  EXPECT_FALSE(calvorin::updater::installed_by_system(own));
  // A wildcard in the name is no pattern for dpkg: an own copy stays the program's.
  EXPECT_FALSE(calvorin::updater::installed_by_system(file("calvorin*[1]")));
  EXPECT_FALSE(calvorin::updater::installed_by_system(dir.path() / "absent"));

  fs::path other = file("autre");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(calvorin::updater::installed_by_system(other));
  } else {
    fs::permissions(other, fs::perms(0555));
    EXPECT_TRUE(calvorin::updater::installed_by_system(other));
    fs::permissions(dir.path(), fs::perms(0555));
    EXPECT_TRUE(calvorin::updater::installed_by_system(own));
    fs::permissions(dir.path(), fs::perms(0755));
  }
  if (t::tool_present("dpkg")) {
    // Owned by root and writable by root, yet the system's: dpkg lists it.
    EXPECT_TRUE(calvorin::updater::installed_by_system("/usr/bin/dpkg"));
  }
}
