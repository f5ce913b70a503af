// The GTK side end to end: the stored choice becomes the default window icon, and `default`
// brings back the icon files shipped in icons/. Needs an X display (the test runner uses Xvfb).
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_icon_linux.hpp"
#include "icon_store.hpp"

namespace plumdial::app_icon {
namespace {

namespace fs = std::filesystem;

class AppIconWindowIcon : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gchar *dir = g_dir_make_tmp("plumdial-icon-config-XXXXXX", nullptr);
    config_dir_ = dir;
    g_free(dir);
    // GLib reads XDG_CONFIG_HOME once per process, so this must come before anything asks.
    g_setenv("XDG_CONFIG_HOME", config_dir_.c_str(), TRUE);
  }
  static void TearDownTestSuite() { fs::remove_all(config_dir_); }

  void SetUp() override {
    ASSERT_EQ(fs::path(g_get_user_config_dir()), config_dir_)
        << "the user config directory was read before the test could point it at a temporary one";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr))
        << "GTK could not open a display (DISPLAY=" << (g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "unset")
        << "); run the tests under Xvfb, e.g. xvfb-run -a ctest -R AppIcon";
  }

  // Runs what the main loop has ready, as the application's loop would between events.
  static void run_main_loop() {
    for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  }

  static std::vector<GdkPixbuf *> default_icons() {
    std::vector<GdkPixbuf *> icons;
    GList *list = gtk_window_get_default_icon_list();
    for (GList *l = list; l; l = l->next) icons.push_back(GDK_PIXBUF(l->data));
    g_list_free(list);
    return icons;
  }

  static GdkPixbuf *largest(const std::vector<GdkPixbuf *> &icons) {
    GdkPixbuf *best = nullptr;
    for (auto *icon : icons)
      if (!best || gdk_pixbuf_get_width(icon) > gdk_pixbuf_get_width(best)) best = icon;
    return best;
  }

  static std::vector<int> widths(const std::vector<GdkPixbuf *> &icons) {
    std::vector<int> sizes;
    for (auto *icon : icons) sizes.push_back(gdk_pixbuf_get_width(icon));
    return sizes;
  }

  // Straight-alpha RGBA of one pixel; canvas_rgba takes a point on the 128-unit canvas instead.
  static std::array<int, 4> rgba_at(GdkPixbuf *icon, int px, int py) {
    const guchar *p =
        gdk_pixbuf_read_pixels(icon) + py * gdk_pixbuf_get_rowstride(icon) + px * gdk_pixbuf_get_n_channels(icon);
    return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(icon) ? p[3] : 255};
  }
  static std::array<int, 4> canvas_rgba(GdkPixbuf *icon, double x, double y) {
    const double scale = gdk_pixbuf_get_width(icon) / 128.0;
    return rgba_at(icon, static_cast<int>(x * scale), static_cast<int>(y * scale));
  }

  static void expect_bundled_icons(const std::vector<GdkPixbuf *> &icons) {
    ASSERT_EQ(widths(icons), (std::vector<int>{32, 128, 256}));
    for (auto *icon : icons) {
      const int size = gdk_pixbuf_get_width(icon);
      const std::string file =
          std::string(PLUMDIAL_ICONS_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png";
      GdkPixbuf *shipped = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
      ASSERT_NE(shipped, nullptr) << file;
      GBytes *a = gdk_pixbuf_read_pixel_bytes(icon);
      GBytes *b = gdk_pixbuf_read_pixel_bytes(shipped);
      EXPECT_TRUE(g_bytes_equal(a, b)) << file;
      g_bytes_unref(a);
      g_bytes_unref(b);
      g_object_unref(shipped);
    }
  }

  static inline fs::path config_dir_;
};

TEST_F(AppIconWindowIcon, FollowsTheStoredChoiceAndRestoresTheBundledIcon) {
  // A choice stored by an older version, before the application starts.
  fs::create_directories(config_dir_ / "plumdial");
  std::ofstream(config_dir_ / "plumdial" / "settings.ini") << "[Defaults]\nplumdial.appIcon.v1=monogram-dark\n";

  plumdial_app_icon_init();
  run_main_loop();
  EXPECT_STREQ(plumdial_app_icon_get(), "bird-dark");
  auto icons = default_icons();
  ASSERT_FALSE(icons.empty());
  GdkPixbuf *master = largest(icons);
  EXPECT_EQ(gdk_pixbuf_get_width(master), 1024);
  EXPECT_EQ(canvas_rgba(master, 80, 60), (std::array<int, 4>{0xF2, 0xF1, 0xDF, 255})) << "dark bird body";
  // Every size the window system may pick shows the same design.
  for (auto *icon : icons) EXPECT_EQ(canvas_rgba(icon, 64, 8), (std::array<int, 4>{0x1C, 0x29, 0x24, 255}));

  plumdial_app_icon_set("flight-dark");
  EXPECT_STREQ(plumdial_app_icon_get(), "flight-dark");
  EXPECT_EQ(read_stored_icon(config_dir_ / "plumdial" / "settings.ini"), "flight-dark");
  run_main_loop();
  icons = default_icons();
  master = largest(icons);
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(canvas_rgba(master, 40, 80), (std::array<int, 4>{0x26, 0x38, 0x2F, 255})) << "dark flight disc";
  // The tile's antialiased corner: premultiplied pixels would come out darker, swapped channels
  // in another order.
  int edge_pixels = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 240; ++x) {
      auto p = rgba_at(master, x, y);
      if (p[3] < 60 || p[3] > 200) continue;
      ++edge_pixels;
      EXPECT_NEAR(p[0], 0x1C, 3) << x << ", " << y;
      EXPECT_NEAR(p[1], 0x29, 3) << x << ", " << y;
      EXPECT_NEAR(p[2], 0x24, 3) << x << ", " << y;
    }
  EXPECT_GT(edge_pixels, 20) << "too few partly transparent pixels on the tile's corner";

  // The same choice again leaves the drawn icon as it is.
  plumdial_app_icon_set("flight-dark");
  run_main_loop();
  EXPECT_EQ(largest(default_icons()), master);

  plumdial_app_icon_set("default");
  run_main_loop();
  EXPECT_STREQ(plumdial_app_icon_get(), "default");
  expect_bundled_icons(default_icons());
}

} // namespace
} // namespace plumdial::app_icon
