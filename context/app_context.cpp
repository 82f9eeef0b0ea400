/*
 * Fills one AppContext with the fixed identity, the two windows, the content security policy and
 * the updater settings, and returns it by value. Version numbers, update endpoints and the public
 * key come from the build's macros and constants, while the interface, icon and permissions come
 * from the functions that hold or build them. Nothing is read from the user's settings here.
 */
#include "context/app_context.h"

#include "net/net.h"
#include "context/version.h"
#include "update_config.h"

namespace calvorin::context {

AppContext build_app_context() {
  AppContext ctx;
  ctx.product_name = "Calvorin";
  ctx.version = CALVORIN_VERSION;
  ctx.identifier = "fr.calvorin.app";

  WindowDef splash;
  splash.label = "splashscreen";
  splash.url = "splash.html";
  splash.title = "Calvorin";
  splash.width = 460;
  splash.height = 320;
  splash.centered = true;
  splash.resizable = false;
  splash.transparent = true;
  splash.decorations = false;
  splash.shadow = false;
  splash.always_on_top = true;
  splash.skip_taskbar = true;
  // The splash screen is shown from the start, while the main window below is created hidden.
  splash.visible = true;

  WindowDef main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Calvorin";
  main.width = 1380;
  main.height = 880;
  main.min_width = 1100;
  main.min_height = 720;
  main.centered = true;
  main.resizable = true;
  main.transparent = false;
  main.decorations = true;
  main.shadow = true;
  main.always_on_top = false;
  main.skip_taskbar = false;
  main.visible = false;

  // The windows are copied here in creation order, splash first; changing splash or main after
  // this line has no effect on the context.
  ctx.windows = {splash, main};

  ctx.short_name = "calvorin";
  ctx.description = "Calvorin \u2014 le hub financier des ind\u00e9pendants";
  ctx.author = "Calvorin";
  ctx.version_major = CALVORIN_VERSION_MAJOR;
  ctx.version_minor = CALVORIN_VERSION_MINOR;
  ctx.version_patch = CALVORIN_VERSION_PATCH;

  // The pieces join into a single string, so each directive needs its closing "; " or it would run
  // into the next one.
  ctx.csp =
      "default-src 'self'; "
      "img-src 'self' data: blob:; "
      // The fonts ship inside the program: no outside font service.
      "style-src 'self' 'unsafe-inline'; "
      "font-src 'self'; "
      // Commands go through the web view's message channel: the page reaches
      // no loopback address.
      "connect-src 'self' https://api.anthropic.com https://api.openai.com "
      "https://recherche-entreprises.api.gouv.fr; "
      "script-src 'self'; "
      "frame-src 'self' blob:; "
      "child-src 'self' blob:";
  // Browsers ignore 'unsafe-inline' in a directive that also has a hash or nonce, so adding one to
  // style-src would block the inline styles.
  ctx.csp_keep = {"style-src"};
  ctx.origin = "calvorin://localhost";
  ctx.dev_url = "http://localhost:1420/";

  // Only the address is kept; the context doesn't own the table.
  ctx.assets = &embedded_assets();
  ctx.icon_png = embedded_icon_png();
  ctx.permissions = build_permissions();
  ctx.updater.endpoints = {CALVORIN_UPDATE_ENDPOINTS_LIST};
  // Held as the context holds it: the key file, base64-encoded.
  ctx.updater.pubkey = net::base64_encode(kCalvorinUpdatePubkeyText);
  ctx.updater.install_mode = "passive";
  return ctx;
}

}  // namespace calvorin::context
