// calvorin_icon_sizes ICON.png OUT_DIR NAME SIZE...
// Writes OUT_DIR/SIZExSIZE/apps/NAME.png for each size, the hicolor layout
// the desktop looks icons up in. Scaled with gdk-pixbuf, as GTK scales them.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Exits with 2 for wrong arguments and 1 when reading, scaling or saving fails. Sizes are handled
// in order, so icons written before a failure stay on disk.
int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: calvorin_icon_sizes ICON.png OUT_DIR NAME SIZE...\n", stderr);
    return 2;
  }
  GError* err = nullptr;
  GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &err);
  if (!source) {
    std::fprintf(stderr, "%s: %s\n", argv[1], err->message);
    return 1;
  }
  for (int i = 4; i < argc; ++i) {
    // atoi gives 0 for text that isn't a number, so "abc" is refused by the range test.
    int size = std::atoi(argv[i]);
    if (size <= 0 || size > 1024) {
      std::fprintf(stderr, "bad size: %s\n", argv[i]);
      return 2;
    }
    std::string folder = std::to_string(size) + "x" + std::to_string(size);
    std::filesystem::path dir = std::filesystem::path(argv[2]) / folder / "apps";
    std::filesystem::create_directories(dir);
    // A source already at the right size is used unscaled. It takes an extra reference so that the
    // unref below is correct in both cases and source lives on for the next size.
    GdkPixbuf* scaled = gdk_pixbuf_get_width(source) == size && gdk_pixbuf_get_height(source) == size
                            ? GDK_PIXBUF(g_object_ref(source))
                            : gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
    std::string out = (dir / (std::string(argv[3]) + ".png")).string();
    bool saved = scaled && gdk_pixbuf_save(scaled, out.c_str(), "png", &err, nullptr);
    if (scaled) g_object_unref(scaled);
    if (!saved) {
      // err stays null when scaling itself failed, since only the save sets it.
      std::fprintf(stderr, "%s: %s\n", out.c_str(), err ? err->message : "scaling failed");
      return 1;
    }
  }
  g_object_unref(source);
  return 0;
}
