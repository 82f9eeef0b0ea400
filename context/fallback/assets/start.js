// Hands over from the splash window as the real interface does.
const b = window.__CALVORIN__;
if (b) setTimeout(() => b.invoke("close_splash", {}).catch(() => {}), 500);
