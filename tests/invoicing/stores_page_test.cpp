// Invoices created, numbered, issued, sealed and refused changes in the real
// program's page, through the interface's own stores.
#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
using nlohmann::json;

namespace {

// WebDriver passes its completion callback as the last argument, and both the normal path and the
// catch call it, so an exception comes back as an error field instead of a timeout. The draft is
// removed before the wait, which allows the seals up to 100 × 50 ms = 5 s. The number 'choisi' is
// passed in to show that the store replaces it.
const char* kEmettre = R"(
  const done = arguments[arguments.length - 1];
  (async () => {
    const { useInvoicesStore } = window.__calvorinStores;
    const st = () => useInvoicesStore.getState();
    const d = new Date();
    const today = d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
    const champs = { client: 'Studio', subject: 'Audit', issued_at: today,
                     items: [{ label: 'Audit', qty: 2, unit_price: 150, total: 300 }], total_ht: 300 };
    const premiere = st().add({ ...champs, status: 'issued', number: 'choisi' });
    const brouillon = st().add({ ...champs, status: 'draft' });
    st().update(brouillon.id, { status: 'issued' });
    const jetable = st().add({ ...champs, status: 'draft' });
    const out = { year: new Date().getFullYear(), numbers: [premiere.number, brouillon.number, jetable.number] };
    out.removedDraft = st().remove(jetable.id);
    for (let i = 0; i < 100 && !st().items.every((f) => f.empreinte_sha256); i++) await new Promise((r) => setTimeout(r, 50));
    try { st().update(premiere.id, { items: [] }); out.refused = null; } catch (e) { out.refused = e.message; }
    out.removedIssued = st().remove(premiere.id);
    out.stored = JSON.parse(localStorage.getItem('calvorin.local_invoices'));
    done(out);
  })().catch((e) => done({ error: String(e) }));
)";

// The canonical legal text of the invoice built above, written out here.
std::string canonical(const json& f) {
  // The digest depends on each byte, so the text is spelled out with its key order, no spaces, and
  // null for absent fields; dumping a json object would sort the keys. Only the values that depend
  // on the run or the profile are taken from the stored invoice.
  const json& tva = f["tva_emission"];
  return R"({"format":"calvorin-facture-v1","profile_id":)" + f["profile_id"].dump() + R"(,"number":)" +
         f["number"].dump() + R"(,"doc_type":"facture","issued_at":)" + f["issued_at"].dump() +
         R"(,"service_date":null,"client":"Studio","client_code":null,"client_address":null,"client_siren":null,)"
         R"("delivery_address":null,"nature_op":)" +
         f["nature_op"].dump() +
         R"(,"items":[{"label":"Audit","qty":2,"unit_price":150,"total":300,"tva_rate":null,"category":null,"ref":null}],)"
         R"("total_ht":300,"acompte_deposit":null,"credit_applied":null,"credit_ref":null,"rectifies":null,"is_acompte":null,)"
         R"("tva_emission":{"collecte":)" +
         tva["collecte"].dump() + R"(,"taux_defaut":)" + tva["taux_defaut"].dump() + R"(,"mention":)" +
         tva.value("mention", json(nullptr)).dump() + "}}";
}

}  // namespace

using InvoicingPage = t::DesktopTest;

TEST_F(InvoicingPage, InvoicesAreNumberedSealedAndFrozen) {
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::wait_until([&] { return wd.execute("return !!window.__calvorinStores;") == true; },
                            std::chrono::seconds(20), std::chrono::milliseconds(200)));

  json r = wd.execute_async(kEmettre);
  ASSERT_TRUE(r.is_object() && !r.contains("error")) << r.dump();
  // The year is the page's own, so the expected numbers follow the clock that produced them.
  const std::string y = std::to_string(r["year"].get<int>());
  // A draft takes a number as soon as it is added, so the third one is 0003 although it is removed
  // afterwards.
  EXPECT_EQ(r["numbers"], json({"F-" + y + "-0001", "F-" + y + "-0002", "F-" + y + "-0003"}));
  EXPECT_EQ(r["removedDraft"], true);
  // Removing an issued invoice returns false and does not throw, whereas changing its lines
  // throws; had that update passed, refused would be null.
  EXPECT_EQ(r["removedIssued"], false);
  EXPECT_EQ(r["refused"], "La facture F-" + y +
                              "-0001 est déjà émise : ses éléments légaux (lignes) ne peuvent plus être modifiés. "
                              "Pour la corriger, émettez un avoir qui l'annule, puis un nouveau document.");

  // Three were added and only the draft was removed, so the two issued ones remain.
  const json& stored = r["stored"];
  ASSERT_EQ(stored.size(), 2u) << stored.dump();
  t::TempDir dir;
  for (const json& f : stored) {
    // The script's wait ends after its last try even if a seal is missing, so its presence is
    // checked here before it is compared.
    ASSERT_TRUE(f.contains("empreinte_sha256")) << f.dump();
    EXPECT_FALSE(f.contains("empreinte_retroactive"));
    EXPECT_EQ(f["items"].size(), 1u);
    // The page's Web Crypto digest agrees with sha256sum on the same text.
    auto file = dir.path() / (f["number"].get<std::string>() + ".txt");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // sha256sum opens it. No line feed is added, as it would change the digest.
    std::ofstream(file, std::ios::binary) << canonical(f);
    auto sum = t::run({"sha256sum", file.string()});
    ASSERT_EQ(sum.exit_code, 0) << sum.err;
    // sha256sum prints 64 hexadecimal digits and then the file name, hence the cut.
    EXPECT_EQ(sum.out.substr(0, 64), f["empreinte_sha256"].get<std::string>()) << canonical(f);
  }
}
