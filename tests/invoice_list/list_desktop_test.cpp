// The invoice list's dialogs in the real program: a payment recorded then
// cancelled, a partial credit note then one for the whole rest, a quote
// invoiced as a deposit then its balance, the three reminders, the Factur-X
// PDF saved in the download folder, and a draft deleted.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <tuple>

#include "test_support.h"
#include "webdriver.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Four invoices of an earlier year (one overdue, two due in the future, one
// draft), the client's card with its SIREN, and an accepted quote.
json stored_fixture() {
  // Builds one invoice whose id and number both come from n, and whose single line carries the
  // whole amount so that line and total agree: invoice(1, ..., 800) gives iv-1, F-2020-0001 and 1
  // × 800 = 800. The literal zeros suit a one-digit n only.
  auto invoice = [](int n, const std::string& status, const std::string& due, double ht) {
    return json{{"id", "iv-" + std::to_string(n)}, {"profile_id", "default"}, {"number", "F-2020-000" + std::to_string(n)},
                {"status", status}, {"client", "Studio Nord"}, {"subject", "Site vitrine"}, {"issued_at", "2020-02-01"},
                {"due_at", due}, {"total_ht", ht},
                {"items", json::array({{{"label", "Conception"}, {"qty", 1}, {"unit_price", ht}, {"total", ht}, {"category", "prestation"}}})}};
  };
  // Each invoice serves its own steps: 1 the reminders, 2 the payment and the PDF, 3 the credit
  // notes, 4 the deletion. The 2099 due dates keep the others from becoming overdue, whatever day
  // the test runs.
  json invoices = json::array({invoice(1, "issued", "2020-03-01", 800), invoice(2, "issued", "2099-12-31", 500),
                               invoice(3, "issued", "2099-12-31", 600), invoice(4, "draft", "2099-12-31", 300)});
  // With acompte_pct at 40, the 1000 of this quote splits into the deposit of 400 and the balance
  // of 600 expected further down.
  json quote = {{"id", "q-1"}, {"profile_id", "default"}, {"number", "DEV-2020-0001"}, {"status", "accepted"}, {"client", "Studio Nord"},
                {"subject", "Formation"}, {"issued_at", "2020-02-15"}, {"total_ht", 1000}, {"acompte_pct", 40},
                {"items", json::array({{{"label", "Formation"}, {"qty", 1}, {"unit_price", 1000}, {"total", 1000}, {"category", "prestation"}}})}};
  // The lists go in as JSON text, hence the dump() calls, not as nested values. The counter says
  // four numbers are taken for 2020, matching the four invoices above, and holds nothing for
  // another year.
  return {
      {"calvorin.profiles", t::kInvoicingProfile},
      {"calvorin.activities",
       json::array({{{"id", "a-1"}, {"profile_id", "default"}, {"name", "Conseil"}, {"kind", "service"}, {"color", "#000"}, {"archived", false}}})
           .dump()},
      {"calvorin.local_clients",
       json::array({{{"id", "c-1"}, {"profile_id", "default"}, {"name", "Studio Nord"}, {"siren", "552100554"},
                     {"address", "4 quai des Chartrons"}, {"postal", "33000"}, {"city", "Bordeaux"}, {"country", "France"},
                     {"created_at", "2020-01-01"}}})
           .dump()},
      {"calvorin.local_invoices", invoices.dump()},
      {"calvorin.local_quotes", json::array({quote}).dump()},
      {"calvorin.invoice_counters", json{{"default:facture:2020", 4}}.dump()},
  };
}

// Reads the stored list again at each call, so it shows what the page has written so far. An
// unknown number gives a JSON null, on which value() throws; callers that index the result check
// is_object() first.
json invoice_of(t::WebDriverSession& wd, const std::string& number) {
  for (const auto& f : t::stored_list(wd, "calvorin.local_invoices")) {
    if (f.value("number", "") == number) return f;
  }
  return nullptr;
}

// Both helpers return plain selectors, to which the test appends a descendant part after a space.
// The text goes in unescaped between double quotes, so it may hold an apostrophe but not a double
// quote.
std::string row(const std::string& number) { return "tr[data-facture=\"" + number + "\"]"; }
std::string dialog(const std::string& label) { return "[role=\"dialog\"][aria-label=\"" + label + "\"]"; }

// Clicks the radio or checkbox whose label starts with `text`, inside `scope`.
bool tick(t::WebDriverSession& wd, const std::string& scope, const std::string& text) {
  // Returns false when the label or its input is missing, and does not wait, so the dialog must
  // already be shown. It goes through click() so that the page's own handlers run; on a checkbox
  // that toggles, so ticking twice would untick it.
  return wd.execute(R"(
    const [portee, debut] = arguments;
    const l = Array.from(document.querySelectorAll(portee + ' label')).find((x) => x.textContent.trim().startsWith(debut));
    const i = l && l.querySelector('input');
    if (!i) return false;
    i.click();
    return true;
  )",
                    json::array({scope, text})) == true;
}

}  // namespace

using InvoiceListDesktop = t::DesktopTest;

// The steps share one stored state and depend on their order: the cancelled payment must leave no
// revenue before the balance is cashed, and the last count adds up what the earlier steps created.
TEST_F(InvoiceListDesktop, EachDialogOfTheListWritesItsDocuments) {
  t::WebDriverSession wd(desktop.env());
  ASSERT_TRUE(wd.ok()) << wd.error();
  ASSERT_TRUE(t::reopen_at(wd, "#/factures", stored_fixture(), row("F-2020-0004")));
  json others;

  // A payment recorded, then cancelled from the invoice's own page.
  ASSERT_TRUE(t::click_element(wd, row("F-2020-0002") + " [title=\"Payée\"]"));
  ASSERT_TRUE(t::element_shown(wd, dialog("Enregistrer le paiement")));
  ASSERT_TRUE(t::click_button(wd, dialog("Enregistrer le paiement"), "Confirmer le paiement"));
  EXPECT_FALSE(t::ok_notice(wd, "Facture F-2020-0002 encaissée le ", others).empty()) << others.dump();
  EXPECT_EQ(invoice_of(wd, "F-2020-0002").value("status", ""), "paid");
  // Recording the payment also writes a revenue entry, tied to the invoice by its number in
  // source_doc.
  json revenue = t::stored_list(wd, "calvorin.local_revenue");
  ASSERT_EQ(revenue.size(), 1u) << revenue.dump();
  EXPECT_EQ(revenue[0]["source_doc"], "F-2020-0002");
  EXPECT_EQ(revenue[0]["amount"], 500);
  ASSERT_TRUE(t::click_element(wd, row("F-2020-0002") + " [title^=\"Consulter\"]"));
  ASSERT_TRUE(t::element_shown(wd, "[data-ecran=\"facture-emise\"]"));
  ASSERT_TRUE(t::click_button(wd, "", "Annuler l'encaissement"));
  // The page's button and the dialog it opens bear the same text, so the dialog is awaited and the
  // confirmation is looked for inside it.
  ASSERT_TRUE(t::element_shown(wd, dialog("Annuler l'encaissement")));
  ASSERT_TRUE(t::click_button(wd, dialog("Annuler l'encaissement"), "Oui"));
  EXPECT_EQ(t::ok_notice(wd, "Encaissement de ", others), "Encaissement de F-2020-0002 annulé.") << others.dump();
  EXPECT_EQ(invoice_of(wd, "F-2020-0002").value("status", ""), "issued");
  // The cancellation takes the revenue entry away again, which the later check for exactly one
  // entry relies on.
  EXPECT_TRUE(t::stored_list(wd, "calvorin.local_revenue").empty());
  // The cancellation took place on the invoice's own page, so the list must be shown again before
  // its rows can be used.
  wd.execute("location.hash = '#/factures';");
  ASSERT_TRUE(t::element_shown(wd, row("F-2020-0003")));

  // A partial credit note leaves the invoice awaiting the rest.
  ASSERT_TRUE(t::click_element(wd, row("F-2020-0003") + " [title^=\"Émettre un avoir\"]"));
  const std::string credit = dialog("Avoir sur la facture F-2020-0003");
  ASSERT_TRUE(t::element_shown(wd, credit));
  ASSERT_TRUE(tick(wd, credit, "Avoir partiel"));
  // The amount field is awaited after the partial choice is ticked, because typing needs it on
  // screen.
  ASSERT_TRUE(t::element_shown(wd, credit + " input[aria-label=\"Montant HT de l'avoir\"]"));
  ASSERT_TRUE(t::type_into(wd, credit + " input[aria-label=\"Montant HT de l'avoir\"]", "120,5"));
  // The button's text carries the amount, so this polls until the typed 120,5 has been taken in
  // and shown as 120,50. Finding the button under that text also proves the decimal comma was
  // understood.
  ASSERT_TRUE(t::wait_until([&] { return t::click_button(wd, credit, "Émettre l'avoir de 120,50"); }, 10s, 100ms));
  ASSERT_TRUE(t::element_shown(wd, "tr[data-facture^=\"AV-\"]"));
  // Credit notes are stored in the same list as invoices and told apart by doc_type. The result
  // keeps the stored order, which the checks on notes[0] and notes[1] use.
  auto credit_notes = [&] {
    json notes = json::array();
    for (const auto& f : t::stored_list(wd, "calvorin.local_invoices")) {
      if (f.value("doc_type", "") == "avoir") notes.push_back(f);
    }
    return notes;
  };
  json notes = credit_notes();
  ASSERT_EQ(notes.size(), 1u) << notes.dump();
  EXPECT_EQ(notes[0]["rectifies"], "F-2020-0003");
  // A credit note is stored with a negative total, so it subtracts when summed with the invoice it
  // rectifies.
  EXPECT_EQ(notes[0]["total_ht"], -120.5);
  // The invoice keeps its status while something is left to pay: 600 − 120.50 = 479.50, the rest
  // its row must show.
  EXPECT_EQ(invoice_of(wd, "F-2020-0003").value("status", ""), "issued");
  EXPECT_TRUE(wd.execute("return document.querySelector(arguments[0]).textContent.includes('reste 479,50')",
                         json::array({row("F-2020-0003")})) == true);

  // A credit note of the whole rest cancels the invoice.
  ASSERT_TRUE(t::click_element(wd, row("F-2020-0003") + " [title^=\"Émettre un avoir\"]"));
  ASSERT_TRUE(t::element_shown(wd, credit + " [data-sous-titre]"));
  EXPECT_TRUE(wd.execute("return document.querySelector(arguments[0]).textContent.includes('479,50')",
                         json::array({credit + " [data-sous-titre]"})) == true);
  // Nothing is ticked or typed this time: the dialog offers the whole rest by default, and the
  // amount in the button's text confirms it.
  ASSERT_TRUE(t::wait_until([&] { return t::click_button(wd, credit, "Émettre l'avoir de 479,50"); }, 10s, 100ms));
  // The status is polled because the click can return before the page has stored the change.
  EXPECT_TRUE(t::wait_until([&] { return invoice_of(wd, "F-2020-0003").value("status", "") == "annulee"; }, 20s, 200ms))
      << invoice_of(wd, "F-2020-0003").dump();
  notes = credit_notes();
  ASSERT_EQ(notes.size(), 2u) << notes.dump();
  // −120.5 and −479.5 are both exact in binary, so their sum can be compared with −600 without a
  // tolerance.
  EXPECT_EQ(notes[0]["total_ht"].get<double>() + notes[1]["total_ht"].get<double>(), -600) << notes.dump();
  EXPECT_EQ(notes[1]["rectifies"], "F-2020-0003");

  // The accepted quote invoiced as a deposit of its planned 40 %.
  ASSERT_TRUE(t::click_button(wd, "[data-devis-pret=\"DEV-2020-0001\"]", "Convertir en facture"));
  // The deposit and the balance go through a dialog with this same label, so the selector serves
  // both.
  const std::string convert = dialog("Convertir en facture");
  ASSERT_TRUE(t::element_shown(wd, convert));
  ASSERT_TRUE(tick(wd, convert, "Acompte"));
  // The field is only awaited, not filled, so the amount issued is the one the page derives from
  // the quote: 40 % of 1000 = 400.
  ASSERT_TRUE(t::element_shown(wd, convert + " input[aria-label=\"Montant HT de l'acompte\"]"));
  ASSERT_TRUE(t::click_button(wd, convert, "Émettre la facture"));
  // New documents take the current year, for which the fixture holds no counter, so numbering
  // starts at 0001 and the balance then gets 0002.
  const std::string deposit = "F-" + std::to_string(t::local_year()) + "-0001";
  EXPECT_EQ(t::ok_notice(wd, "Facture " + deposit, others), "Facture " + deposit + " émise (acompte).") << others.dump();
  json made = invoice_of(wd, deposit);
  // Stops here if the invoice was not stored; indexing a null would only yield more nulls and hide
  // the cause.
  ASSERT_TRUE(made.is_object());
  EXPECT_EQ(made["total_ht"], 400);
  EXPECT_EQ(made["quote_id"], "q-1");
  EXPECT_EQ(made["is_acompte"], true);

  // Then its balance, cashed at once: the deposit is deducted.
  ASSERT_TRUE(t::click_button(wd, "[data-devis-pret=\"DEV-2020-0001\"]", "Facturer le solde"));
  // The dialog lists the invoices already made from the quote and derives the rest from them: 1000
  // − 400 = 600.
  ASSERT_TRUE(t::element_shown(wd, convert + " [data-factures-liees]"));
  EXPECT_TRUE(wd.execute("return document.querySelector(arguments[0]).textContent.includes('Reste à facturer : 600,00')",
                         json::array({convert + " [data-factures-liees]"})) == true);
  // The balance option must already be checked when the dialog opens, since the test does not tick
  // it. A missing label gives false as well.
  EXPECT_TRUE(wd.execute(R"(
    const l = Array.from(document.querySelectorAll(arguments[0] + ' label')).find((x) => x.textContent.includes('Solde (acompte'));
    return !!l && l.querySelector('input').checked;
  )",
                         json::array({convert})) == true);
  ASSERT_TRUE(tick(wd, convert, "Le client a déjà payé cette facture"));
  // Ticking the payment box changes the button's text, so the click is retried until the new text
  // is there.
  ASSERT_TRUE(t::wait_until([&] { return t::click_button(wd, convert, "Émettre la facture et enregistrer le paiement"); }, 10s,
                            100ms));
  const std::string balance = "F-" + std::to_string(t::local_year()) + "-0002";
  EXPECT_EQ(t::ok_notice(wd, "Facture " + balance, others), "Facture " + balance + " émise (solde) et encaissée.")
      << others.dump();
  made = invoice_of(wd, balance);
  ASSERT_TRUE(made.is_object());
  EXPECT_EQ(made["status"], "paid");
  // The deposit is kept on the balance invoice as a deduction, and the revenue below is the 600
  // left, not the quote's 1000.
  EXPECT_EQ(made["acompte_deposit"], 400);
  EXPECT_EQ(made["quote_id"], "q-1");
  revenue = t::stored_list(wd, "calvorin.local_revenue");
  // One entry only: the first payment was cancelled and the deposit was issued without being
  // cashed.
  ASSERT_EQ(revenue.size(), 1u) << revenue.dump();
  EXPECT_EQ(revenue[0]["source_doc"], balance);
  EXPECT_EQ(revenue[0]["amount"], 600);
  // Once deposit and balance cover the quote, it leaves the list of quotes ready to invoice.
  EXPECT_TRUE(t::wait_until([&] { return wd.execute("return document.querySelectorAll('[data-devis-pret]').length") == 0; },
                            10s, 200ms));

  // The reminders of the overdue invoice climb to the formal notice, each in
  // the document preview.
  for (auto [button, title, status] : {std::tuple{"Générer une lettre de relance", "Relance 1 · F-2020-0001", "relance-1"},
                                       std::tuple{"Générer la 2ᵉ relance", "Relance 2 · F-2020-0001", "relance-2"},
                                       std::tuple{"Générer la mise en demeure", "Relance (mise en demeure) · F-2020-0001",
                                                  "recouvrement"}}) {
    // The three passes share the same lines, so the trace tells which reminder failed. Their order
    // matters, as each button is expected after the status set by the one before.
    SCOPED_TRACE(button);
    ASSERT_TRUE(t::click_element(wd, row("F-2020-0001") + " [title=\"" + button + "\"]"));
    EXPECT_TRUE(t::wait_until(
        [&] {
          return wd.execute(
                     "const a = document.querySelector('[data-apercu-document]'); return !!a && a.textContent.includes(arguments[0])",
                     json::array({title})) == true;
        },
        20s, 200ms));
    EXPECT_EQ(invoice_of(wd, "F-2020-0001").value("status", ""), status);
    // The preview is closed and seen gone before the next pass, so that an old one is not taken
    // for the new.
    ASSERT_TRUE(t::click_button(wd, "[data-apercu-document]", "Fermer"));
    // The zero timeout makes each look immediate; the waiting is left to wait_until, which here
    // waits for a disappearance.
    ASSERT_TRUE(t::wait_until([&] { return !t::element_shown(wd, "[data-apercu-document]", 0s); }, 10s, 200ms));
  }

  // The Factur-X PDF of an issued invoice lands in the download folder.
  ASSERT_TRUE(t::click_element(wd, row("F-2020-0002") + " [title^=\"Exporter le PDF avec XML Factur-X\"]"));
  // The notice is awaited before the file is looked for, as the export goes on after the click.
  ASSERT_FALSE(t::ok_notice(wd, "PDF généré : facture-F-2020-0002-factur-x.pdf", others).empty()) << others.dump();
  const fs::path facturx = desktop.downloads / "facture-F-2020-0002-factur-x.pdf";
  ASSERT_TRUE(fs::exists(facturx)) << facturx;
  auto read = t::run({"/usr/bin/python3", CALVORIN_FACTURX_READER, facturx.string()});
  // The exit code comes first, because parsing the output of a failed reader would throw and hide
  // its error text.
  ASSERT_EQ(read.exit_code, 0) << read.err;
  json back = json::parse(read.out);
  EXPECT_EQ(back["noms"], json::array({"factur-x.xml"}));
  // The XML comes back in base64. It is passed as an argument, which sh -c exposes as $0, so its
  // content is never read as shell code, and printf '%s' adds no line feed.
  std::string xml = t::run({"sh", "-c", "printf '%s' \"$0\" | base64 -d", back["xml"].get<std::string>()}).out;
  EXPECT_NE(xml.find("<ram:ID>F-2020-0002</ram:ID>"), std::string::npos) << xml;
  // The stored invoice holds only the client's name, so the SIREN in the XML has to come from the
  // client's card.
  EXPECT_NE(xml.find("552100554"), std::string::npos) << xml;

  // The draft goes; the issued invoices stay.
  ASSERT_TRUE(t::click_element(wd, row("F-2020-0004") + " [title=\"Supprimer ce brouillon\"]"));
  ASSERT_TRUE(t::element_shown(wd, dialog("Supprimer le brouillon F-2020-0004 ?")));
  ASSERT_TRUE(t::click_button(wd, dialog("Supprimer le brouillon F-2020-0004 ?"), "Supprimer le brouillon"));
  EXPECT_EQ(t::ok_notice(wd, "Brouillon ", others), "Brouillon F-2020-0004 supprimé.") << others.dump();
  EXPECT_TRUE(invoice_of(wd, "F-2020-0004").is_null());
  // Four at the start, plus two credit notes, the deposit and the balance, minus the draft: 4 + 2
  // + 2 − 1 = 7.
  EXPECT_EQ(t::stored_list(wd, "calvorin.local_invoices").size(), 7u);
}
