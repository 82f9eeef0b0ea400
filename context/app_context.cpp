#include "context/app_context.h"

namespace calvorin::context {

AppContext build_app_context() {
  AppContext ctx;
  ctx.product_name = "Calvorin";
  ctx.version = "0.9.78";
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

  ctx.windows = {splash, main};
  return ctx;
}

}  // namespace calvorin::context
