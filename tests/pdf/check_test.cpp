// The check of produced PDF files, the document title, the text helpers and
// the creator stamp.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "pdf_webview2/browser.h"
#include "pdf_webview2/check.h"
#include "pdf_webview2/export.h"
#include "pdf_webview2/files.h"
#include "pdf_webview2/page_rule.h"
#include "test_support.h"

namespace t = calvorin::testing;
namespace fs = std::filesystem;
using namespace calvorin::pdf;

namespace {

// A PDF-looking file of at least 400 bytes around `body`.
std::string pdf(const std::string& body, bool eof = true) {
  // The filler lines are PDF comments, so they add length without adding objects. The 420-byte
  // target clears the 400-byte minimum, leaving the body to decide the result.
  std::string s = "%PDF-1.4\n" + body + "\n";
  while (s.size() < 420) s += "% remplissage\n";
  if (eof) s += "%%EOF\n";
  return s;
}

// The smallest object that counts as a page. Its type must not be confused with /Pages, the page
// tree, which a case below shows is not enough.
const std::string kPage = "3 0 obj << /Type /Page /Parent 2 0 R >> endobj";

}  // namespace

TEST(PdfCheck, RefusesWithTheFirstFailingRule) {
  // The cases follow the order of the rules: file signature, size, end marker, page, then title.
  // The size boundary is exact: 4 + 389 + 6 bytes make 399 and are refused as truncated, while one
  // space more makes 400 and goes on to the page rule.
  struct Case {
    const char* name;
    std::string bytes;
    std::string title;
    std::optional<std::string> refusal;
  } cases[] = {
      {"not a pdf", "<html><body>erreur</body></html>" + std::string(500, ' '), "", "le fichier produit n'est pas un PDF"},
      {"shorter than the magic", "%PD", "", "le fichier produit n'est pas un PDF"},
      {"399 bytes", "%PDF" + std::string(389, ' ') + "%%EOF\n", "", "PDF tronqué (399 octets)"},
      {"400 bytes go on", "%PDF" + std::string(390, ' ') + "%%EOF\n", "", "PDF sans aucune page"},
      {"no end marker", pdf(kPage, false), "", "PDF incomplet (marqueur de fin absent)"},
      {"only the page tree", pdf("2 0 obj << /Type /Pages /Count 0 >> endobj"), "", "PDF sans aucune page"},
      {"page without space", pdf("<</Type/Page>>"), "", std::nullopt},
      {"page type at the very end", pdf("x") + "/Type\r\n/Page", "", std::nullopt},
      {"another title", pdf(kPage + "<< /Title (about:blank) >>"), "Facture F-1",
       "le navigateur a imprimé une autre page que le document (titre obtenu : « about:blank »)"},
      {"long other title keeps 60 characters", pdf(kPage + "<< /Title (" + std::string(70, 'x') + ") >>"), "F",
       "le navigateur a imprimé une autre page que le document (titre obtenu : « " + std::string(60, 'x') + " »)"},
      {"utf-16 title with mark and em dash",
       pdf(kPage + "<< /Title <FEFF0046002D0031 0020 2014 0020 00c9> >>"), "F-1 — É", std::nullopt},
      {"utf-16 title differs", pdf(kPage + "<< /Title <feff0041> >>"), "B",
       "le navigateur a imprimé une autre page que le document (titre obtenu : « A »)"},
      {"white space 0x85 and 0xA0 collapse", pdf(kPage + "<< /Title (Facture\x85\xA0  F-1 ) >>"), "Facture F-1",
       std::nullopt},
      {"two spaces match one", pdf(kPage + "<< /Title (Facture  F-1) >>"), "Facture F-1", std::nullopt},
      {"escaped parenthesis", pdf(kPage + "<< /Title (a\\) b) >>"), "a) b", std::nullopt},
      {"no title at all", pdf(kPage), "Facture F-1", std::nullopt},
      {"title not a string", pdf(kPage + "<< /Title /Nom >>"), "Facture F-1", std::nullopt},
      {"title never closed", pdf(kPage + "<< /Title (Fact"), "Facture F-1", std::nullopt},
      {"no expected title", pdf(kPage + "<< /Title (x) >>"), "", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A title refuses the file only when it can be read and differs from the expected one. A
    // missing, unclosed or non-string title is accepted. Hexadecimal titles are decoded as UTF-16
    // with the spaces between digits ignored, and white space is collapsed before comparing.
    EXPECT_EQ(check_pdf_bytes(c.bytes, c.title), c.refusal);
  }
}

TEST(PdfCheck, ReadsTheFile) {
  t::TempDir d;
  // A missing file has its own message, distinct from that of a file that is not a PDF.
  EXPECT_EQ(check_produced_pdf(d.path() / "absent.pdf", ""), "aucun fichier produit");
  t::write_file(d.path() / "a.pdf", pdf(kPage + "<< /Title (Devis D-1) >>"));
  EXPECT_EQ(check_produced_pdf(d.path() / "a.pdf", "Devis D-1"), std::nullopt);
}

TEST(PdfText, TitlesOfDocuments) {
  struct Case {
    std::string html;
    std::optional<std::string> title;
  } cases[] = {
      {"<html><head><TITLE lang=fr>Facture\n  F-1</Title></head>", "Facture F-1"},
      {"<title>A &amp;lt; B &eacute; &quot;c&quot; &#39;d&#x27; e&nbsp;f &gt;</title>",
       "A &lt; B &eacute; \"c\" 'd' e f >"},
      {"<title> \t </title>", std::nullopt},
      {"<title>sans fin", std::nullopt},
      {"<body>rien</body>", std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.html);
    // Entities are decoded in a single pass, so `&amp;lt;` becomes `&lt;` and not `<`. Names
    // outside the decoded set, such as `&eacute;`, stay as written. A blank or unclosed title
    // counts as none.
    EXPECT_EQ(extract_html_title(c.html), c.title);
  }
  // The literal is split before `c` because a hexadecimal escape takes in every hex digit that
  // follows. The no-break space C2 A0 and the em space E2 80 83 count as white space.
  EXPECT_EQ(collapse_whitespace("\xC2\xA0 a \t\n b\xE2\x80\x83" "c  "), "a b c");
  EXPECT_EQ(truncate_with_ellipsis(std::string(90, 'e'), 90), std::string(90, 'e'));
  EXPECT_EQ(truncate_with_ellipsis(std::string(91, 'e'), 90), std::string(90, 'e') + "…");
  // The limit counts characters and not bytes: each é takes two bytes, yet two of them are kept.
  // The ellipsis comes on top of the limit.
  EXPECT_EQ(truncate_with_ellipsis("éééé", 2), "éé…");
}

TEST(PdfText, TestSwitch) {
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  } cases[] = {{nullptr, false}, {"1", true}, {" 1\n", true}, {"0", false}, {"11", false}, {"", false},
               {"\xFF" "1", false}};
  // White space around the value is ignored, but what remains must be exactly `1`: `11` is off,
  // and so is a stray byte before the digit.
  for (auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    if (c.value) setenv("CALVORIN_ESSAI_DRAPEAU", c.value, 1);
    else unsetenv("CALVORIN_ESSAI_DRAPEAU");
    EXPECT_EQ(env_flag_is_one("CALVORIN_ESSAI_DRAPEAU"), c.on);
  }
  // The environment belongs to the whole process, so the variable is not left set for other tests.
  unsetenv("CALVORIN_ESSAI_DRAPEAU");
}

TEST(PdfStamp, OverwritesTheCreatorKeepingTheLength) {
  // `/Creator (Calvorin)` takes 8 + 1 + 10 = 19 bytes, so a shorter entry has no room and stays as
  // it is. The longer one spans 28 bytes and gets 9 spaces of padding. The length must not change,
  // because a PDF's cross-reference table locates objects by byte offset.
  struct Case {
    const char* name;
    std::string before;
    std::string after;  // empty: unchanged
  } cases[] = {
      {"exactly 19 bytes", "<< /Creator (12345678) >>", "<< /Creator (Calvorin) >>"},
      {"longer string padded", "<< /Creator  (Mozilla/5.0 \\) x) >>", "<< /Creator (Calvorin)          >>"},
      {"18 bytes left alone", "<< /Creator (1234567) >>", ""},
      {"hexadecimal left alone", "<< /Creator <FEFF00410042004300440045> >>", ""},
      {"never closed", "<< /Creator (Mozilla/5.0 sans fin", ""},
      {"no creator", "<< /Producer (Skia/PDF m139) >>", ""},
  };
  t::TempDir d;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path f = d.path() / "s.pdf";
    std::string before = pdf(kPage + c.before);
    t::write_file(f, before);
    stamp_pdf_creator(f);
    std::string got = t::read_file(f);
    EXPECT_EQ(got.size(), before.size());
    // Both strings have the same length, so pdf() adds the same filler to each and the whole files
    // can be compared.
    EXPECT_EQ(got, c.after.empty() ? before : pdf(kPage + c.after));
  }
  stamp_pdf_creator(d.path() / "absent.pdf");  // nothing to do, no failure
  EXPECT_FALSE(fs::exists(d.path() / "absent.pdf"));
}

TEST(PdfText, BrowserErrorSummary) {
  // The summary joins the first two non-blank lines. A bracketed prefix ahead of text is dropped,
  // while `[seul]` alone on its line stays. Each line is cut at 120 characters and the whole at
  // 200: 120 + 3 for the separator + 77.
  struct Case {
    std::string captured;
    std::string summary;
  } cases[] = {
      {"[1238:1327:1216/024936.156315:ERROR:bus.cc:405] Échec du bus\r\n\n  deuxième  \ntroisième\n",
       "Échec du bus | deuxième"},
      {"[seul]\n[pid:1]   suite  \ntroisième", "[seul] | suite"},
      {std::string(130, 'a') + "\n" + std::string(130, 'b'), std::string(120, 'a') + " | " + std::string(77, 'b')},
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.captured);
    EXPECT_EQ(error_summary(c.captured), c.summary);
  }
}

TEST(PdfText, PreparedDocument) {
  // This block goes right after a leading doctype, or at the very start without one. The policy
  // thus precedes scripts placed before the head, and the doctype stays first, which keeps the
  // browser in standards mode.
  const std::string meta = std::string("<meta name=\"calvorin-pdf\" content=\"tok\">") + kPrintPolicyMeta;
  struct Case {
    const char* name;
    std::string html, out_path, title, prepared;
  } cases[] = {
      {"own title kept", "<!DOCTYPE html><html><head><title>F-1</title></head>", "/d/x.pdf", "F-1",
       "<!DOCTYPE html>" + meta + "<html><head><title>F-1</title></head>"},
      {"a script ahead of the head comes after the policy", "<!DOCTYPE html><html><script>x()</script><head><title>F-1</title>",
       "/d/x.pdf", "F-1", "<!DOCTYPE html>" + meta + "<html><script>x()</script><head><title>F-1</title>"},
      {"stem with two spaces", "<!doctype html><html><head>\n</head>", "/d/Devis  D-1.pdf", "Devis D-1",
       "<!doctype html>" + meta + "<title>Devis D-1</title><html><head>\n</head>"},
      {"stem escaped", "<p>x</p>", "/d/A&B <c>.pdf", "A&B <c>", meta + "<title>A&amp;B &lt;c&gt;</title><p>x</p>"},
      {"no usable stem", "<p>x</p>", "/d/ .pdf", "Document Calvorin", meta + "<title>Document Calvorin</title><p>x</p>"},
      {"refresh tags dropped, the content type kept",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html\"><meta http-equiv=\"refresh\" "
       "content=\"0;url=http://x/\"><title>T</title><META/http-equiv=' Refresh ' content='1'>"
       "<meta http-equiv=r&#101;fresh content=0><meta name=\"a>b\" http-equiv=\"x-refresh\"><metadata>",
       "/d/x.pdf", "T",
       meta + "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html\"><title>T</title><metadata>"},
      {"an unclosed refresh tag goes to the end", "<head><title>T</title><meta http-equiv=refresh content=\"0;url=x>",
       "/d/x.pdf", "T", meta + "<head><title>T</title>"},
      {"header element is not the head", "<html><header>h</header><HEAD lang=fr><title>T</title>", "/d/x.pdf", "T",
       meta + "<html><header>h</header><HEAD lang=fr><title>T</title>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The document's own title wins. Otherwise the file name's stem is used with its spaces
    // collapsed, and a fixed title replaces a blank stem.
    std::string title = expected_title_for(c.html, c.out_path);
    EXPECT_EQ(title, c.title);
    // The title is held unescaped and escaped only when written: `A&B <c>` becomes `A&amp;B
    // &lt;c&gt;`. Refresh tags are recognised whatever their case, separator or encoding (`&#101;`
    // is `e`), and a `>` inside quotes does not end a tag.
    EXPECT_EQ(prepare_html(c.html, title, "tok"), c.prepared);
  }
}

TEST(PdfFiles, FileAddressesAreEncoded) {
  // `#` and `?` would otherwise start a fragment or a query, and a bare `%3` could be taken for an
  // escape, so `%` itself becomes %25. The degree sign is left as it is.
  EXPECT_EQ(files::file_url("/tmp/n° 1#2%3?.html"), "file:///tmp/n°%201%232%253%3F.html");
}

TEST(PdfPageRule, ReadsTheRuleAndWritesTheBox) {
  using calvorin::pdf::FooterPart;
  struct Case {
    const char* name;
    std::string answer;
    double top, bottom, left;
    std::string box_2_of_3;  // empty: no box
  } cases[] = {
      {"the documents' rule",
       R"({"top":14,"right":0,"bottom":16,"left":0,"footer":{"parts":[{"k":"t","v":"FACTURE F-2026-0001 — page "},{"k":"page"},{"k":"t","v":" / "},{"k":"pages"}],"font-size":"7.5pt"}})",
       14, 16, 0, "FACTURE F-2026-0001 — page 2 / 3"},
      {"no rule: the browser's margins", "{}", 10.16, 10.16, 10.16, ""},
      {"the script failed", R"({"erreur":"x"})", 10.16, 10.16, 10.16, ""},
      {"not JSON", "pret", 10.16, 10.16, 10.16, ""},
      {"a margin out of the sheet is left out", R"({"top":-3,"bottom":400,"left":5})", 10.16, 10.16, 5, ""},
      {"an unknown part drops the box", R"({"top":1,"footer":{"parts":[{"k":"t","v":"a"},{"k":"url"}]}})", 1, 10.16, 10.16, ""},
      {"an empty box is none", R"({"footer":{"parts":[]}})", 10.16, 10.16, 10.16, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading does not fail: text that is not JSON gives the default margins and no box. Each
    // margin falls back separately, so a bottom of 400 is replaced while the left of 5 beside it
    // is kept.
    PageRule r = read_page_rule(c.answer);
    EXPECT_DOUBLE_EQ(r.top, c.top);
    EXPECT_DOUBLE_EQ(r.bottom, c.bottom);
    EXPECT_DOUBLE_EQ(r.left, c.left);
    // One unknown part drops the whole box, so a footer is not shown with a piece missing.
    EXPECT_EQ(r.footer.has_value(), !c.box_2_of_3.empty());
    // Page 2 of 3 makes the two number parts differ, so swapping them would be noticed.
    if (r.footer) EXPECT_EQ(footer_text(*r.footer, 2, 3), c.box_2_of_3);
  }
  // The texts reach the page as JSON data, never as script.
  PageRule r = read_page_rule(R"({"bottom":16,"footer":{"parts":[{"k":"t","v":"'});alert(1);//</script>"}]}})");
  ASSERT_TRUE(r.footer);
  const std::string script = footer_sheets_script(r, 2);
  // Two sheets give two texts, identical here because the footer has no page number. The quote and
  // the closing tag stay inside a double-quoted JSON string.
  EXPECT_NE(script.find(R"("texts":["'});alert(1);//</script>","'});alert(1);//</script>"])"), std::string::npos) << script;
}
