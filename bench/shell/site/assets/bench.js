const b = window.__CALVORIN__;
const args = await b.invoke("test_args");
const report = (name, value) => b.invoke("test_report", { name, value });
if (args.mode === "roundtrip") {
  const n = Number(args.n || 2000);
  const payload = { profileId: "p-1", montant: "1234.56", libelle: "Prestation de conseil" };
  for (let i = 0; i < 50; i++) await b.invoke("test_echo", payload);  // warm-up
  // The page clock is coarse (about 1 ms): time batches of calls and take
  // the median batch.
  const batch = 50;
  const perCall = [];
  for (let i = 0; i < n / batch; i++) {
    const t0 = performance.now();
    for (let k = 0; k < batch; k++) await b.invoke("test_echo", payload);
    perCall.push((performance.now() - t0) / batch);
  }
  perCall.sort((x, y) => x - y);
  await report("roundtrip", { median: perCall[perCall.length >> 1], p95: perCall[Math.floor(perCall.length * 0.95)], n });
  await b.invoke("plugin:window|close");
} else {
  // Start-up: hand over at once, as soon as the page runs.
  await b.invoke("close_splash");
}
