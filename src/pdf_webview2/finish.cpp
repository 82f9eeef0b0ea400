/*
 * Reworks a printed PDF in memory with qpdf, writes the result beside it and renames that over the
 * source. Overlay pages are first placed as forms, then equal streams are merged, then font
 * objects over one program, and last each program used is cut down to the glyphs drawn. The
 * streams must be merged before the fonts, because fonts are grouped by the object number of their
 * program. Duplicates are not deleted: references are turned away from them, and the writer leaves
 * out objects that nothing reaches.
 */
#include "pdf_webview2/finish.h"

#include <hb-subset.h>
#include <hb.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <system_error>
#include <vector>

namespace calvorin::pdf {

namespace fs = std::filesystem;

namespace {

// Without recovery a damaged file makes qpdf throw instead of rebuilding its cross-reference
// table, so the callers report a failure rather than work on a guess.
void quiet(QPDF& q) {
  q.setSuppressWarnings(true);
  q.setAttemptRecovery(false);
}

using Redirects = std::map<QPDFObjGen, QPDFObjectHandle>;

// Every reference to a key of `to` now names its value.
void redirect(QPDF& q, const Redirects& to) {
  // A replacement is not looked up in turn, so a value of `to` must not itself be a key. Both
  // callers keep to this: the first object met stays, and later ones point to it.
  if (to.empty()) return;
  // Enters direct values and stops at indirect ones, which are compared by object number. Each
  // indirect object gets its own turn in the loop below, so cycles such as page to parent and back
  // cannot trap the walk.
  std::function<void(QPDFObjectHandle)> walk = [&](QPDFObjectHandle h) {
    auto swap = [&](QPDFObjectHandle v) -> std::optional<QPDFObjectHandle> {
      if (!v.isIndirect()) {
        walk(v);
        return std::nullopt;
      }
      auto s = to.find(v.getObjGen());
      if (s == to.end()) return std::nullopt;
      return s->second;
    };
    if (h.isDictionary() || h.isStream()) {
      QPDFObjectHandle d = h.isStream() ? h.getDict() : h;
      // getKeys returns a separate set, so replacing values does not disturb the loop.
      for (auto& k : d.getKeys())
        if (auto n = swap(d.getKey(k))) d.replaceKey(k, *n);
    } else if (h.isArray()) {
      for (int i = 0; i < h.getArrayNItems(); ++i)
        if (auto n = swap(h.getArrayItem(i))) h.setArrayItem(i, *n);
    }
  };
  for (auto& o : q.getAllObjects()) walk(o);
  // The trailer is walked on its own, since its references to the catalog and /Info do not belong
  // to a numbered object.
  walk(q.getTrailer());
}

// The printer embeds one copy of a face per use, and each print its own:
// equal streams (same decoded bytes, same dictionary but for how they are
// stored) become one object.
void share_equal_streams(QPDF& q) {
  // From dictionary text plus decoded bytes to the first stream that had them.
  std::map<std::string, QPDFObjGen> first;
  Redirects same_as;
  for (auto& o : q.getAllObjects()) {
    if (!o.isStream()) continue;
    // A copy, so that the keys removed for the comparison stay in the document's own dictionary.
    QPDFObjectHandle dict = o.getDict().shallowCopy();
    for (const char* k : {"/Length", "/Filter", "/DecodeParms"}) dict.removeKey(k);
    // References inside the dictionary are written as object numbers. Two streams whose
    // dictionaries point to equal but separate objects therefore keep different keys and are not
    // merged.
    std::string key = dict.unparseResolved() + '\n';
    std::shared_ptr<Buffer> data;
    try {
      // qpdf throws for a stream whose filters it does not undo here, such as a JPEG image; that
      // stream stays as it is.
      data = o.getStreamData();
    } catch (const std::exception&) {
      continue;
    }
    key.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    auto [it, fresh] = first.emplace(std::move(key), o.getObjGen());
    if (!fresh) same_as.emplace(o.getObjGen(), q.getObjectByObjGen(it->second));
  }
  redirect(q, same_as);
}

// A composite font whose codes are its glyph numbers (two bytes each,
// Identity-H, CIDToGIDMap Identity) over one embedded TrueType program.
struct IdentityFont {
  // The Type0 font, its one descendant and the program stream. The handles refer to the document's
  // own objects, so a key replaced through them changes the document.
  QPDFObjectHandle font, cid, file;
};

// All the conditions must hold, because later steps read the codes in shown text directly as glyph
// numbers. An empty result means that the object is left out of merging.
std::optional<IdentityFont> identity_font(QPDFObjectHandle font) {
  if (!font.isDictionary() || !font.getKey("/Subtype").isNameAndEquals("/Type0") ||
      !font.getKey("/Encoding").isNameAndEquals("/Identity-H"))
    return std::nullopt;
  QPDFObjectHandle kids = font.getKey("/DescendantFonts");
  if (!kids.isArray() || kids.getArrayNItems() != 1) return std::nullopt;
  QPDFObjectHandle cid = kids.getArrayItem(0);
  if (!cid.isDictionary() || !cid.getKey("/Subtype").isNameAndEquals("/CIDFontType2") ||
      !cid.getKey("/CIDToGIDMap").isNameAndEquals("/Identity"))
    return std::nullopt;
  QPDFObjectHandle file = cid.getKey("/FontDescriptor").getKey("/FontFile2");
  // The program's object number is the key by which fonts are grouped and glyphs collected, so the
  // stream must be indirect.
  if (!file.isStream() || !file.isIndirect()) return std::nullopt;
  return IdentityFont{font, cid, file};
}

double number_of(QPDFObjectHandle h) { return h.isInteger() ? double(h.getIntValue()) : h.getNumericValue(); }

// A font object lists a zero width for the glyphs it does not use: another
// one's real width wins.
void keep(std::map<int, double>& into, int glyph, double width) {
  // A width of 0 followed by 556 ends as 556; 556 followed by 0 or by 500 stays 556.
  auto [it, fresh] = into.emplace(glyph, width);
  if (!fresh && it->second == 0) it->second = width;
}

// /W mixes two forms: "10 [500 600]" gives glyph 10 the width 500 and glyph 11 the width 600,
// while "20 22 400" gives 400 to glyphs 20 to 22. Anything else ends the reading, and the pairs
// found so far are kept.
void read_widths(QPDFObjectHandle w, std::map<int, double>& into) {
  if (!w.isArray()) return;
  int n = w.getArrayNItems();
  for (int i = 0; i < n;) {
    QPDFObjectHandle a = w.getArrayItem(i);
    if (!a.isInteger()) return;
    int c = static_cast<int>(a.getIntValue());
    QPDFObjectHandle b = i + 1 < n ? w.getArrayItem(i + 1) : QPDFObjectHandle::newNull();
    if (b.isArray()) {
      for (int k = 0; k < b.getArrayNItems(); ++k) keep(into, c + k, number_of(b.getArrayItem(k)));
      i += 2;
    } else if (b.isInteger() && i + 2 < n) {
      double v = number_of(w.getArrayItem(i + 2));
      // At most 65536 glyphs are taken from one range, so a huge last code cannot hold up the
      // loop; the 64-bit counter does not overflow on the way.
      for (long long k = c; k <= b.getIntValue() && k - c < 65536; ++k) keep(into, static_cast<int>(k), v);
      i += 3;
    } else {
      return;
    }
  }
}

// Uses the array form alone, one array per run of consecutive glyph numbers: widths for 3, 4 and 9
// become "3 [500 600] 9 [250]". The map's ascending order is what makes the runs easy to find.
// Trailing zeros are dropped from the three decimals.
QPDFObjectHandle write_widths(const std::map<int, double>& widths) {
  QPDFObjectHandle w = QPDFObjectHandle::newArray();
  for (auto it = widths.begin(); it != widths.end();) {
    int start = it->first;
    QPDFObjectHandle run = QPDFObjectHandle::newArray();
    int next = start;
    while (it != widths.end() && it->first == next) {
      run.appendItem(QPDFObjectHandle::newReal(it->second, 3, true));
      ++it;
      ++next;
    }
    w.appendItem(QPDFObjectHandle::newInteger(start));
    w.appendItem(run);
  }
  return w;
}

// The code → text pairs of a ToUnicode map (hexadecimal, as written).
void read_to_unicode(QPDFObjectHandle cmap, std::map<unsigned, std::string>& into) {
  // A font without such a map adds nothing. Several maps may be read into the same `into`; for a
  // code found twice, the later text wins.
  if (!cmap.isStream()) return;
  auto data = cmap.getStreamData();
  std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  // Hexadecimal strings stay whole with their angle brackets, square brackets stand alone, and the
  // rest is cut into words, so "<0041><0042>" gives two tokens without a space between them. What
  // lies outside the bfchar and bfrange sections is cut up too, but ignored below.
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c == '<') {
      std::size_t e = text.find('>', i);
      if (e == std::string::npos) break;
      tokens.push_back(text.substr(i, e + 1 - i));
      i = e + 1;
    } else if (c == '[' || c == ']') {
      tokens.emplace_back(1, c);
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else {
      std::size_t e = i;
      while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])) && text[e] != '<' && text[e] != '[')
        ++e;
      tokens.push_back(text.substr(i, e - i));
      i = e;
    }
  }
  // "<0041>" gives 65. An empty "<>" or text that does not start with a hexadecimal digit gives
  // nothing.
  auto hex = [](const std::string& t) -> std::optional<unsigned> {
    if (t.size() < 3 || t.front() != '<') return std::nullopt;
    try {
      return static_cast<unsigned>(std::stoul(t.substr(1, t.size() - 2), nullptr, 16));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  auto inner = [](const std::string& t) { return t.substr(1, t.size() - 2); };
  enum { none, chars, ranges } mode = none;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "beginbfchar") mode = chars;
    else if (t == "beginbfrange") mode = ranges;
    else if (t == "endbfchar" || t == "endbfrange") mode = none;
    else if (mode == chars && i + 1 < tokens.size()) {
      // Tokens go in pairs here, so the destination is skipped even when the code could not be
      // read; otherwise it would be taken for the next code.
      if (auto c = hex(t)) into[*c] = inner(tokens[i + 1]);
      ++i;
    } else if (mode == ranges && i + 2 < tokens.size()) {
      auto a = hex(t), b = hex(tokens[i + 1]);
      if (!a || !b) continue;
      // The array form lists one text per code: "<0005> <0006> [<0041> <0042>]" gives 5 the text
      // 0041 and 6 the text 0042. Whichever ends first, range or array, stops the pairing, and the
      // index then moves to the closing bracket.
      if (tokens[i + 2] == "[") {
        std::size_t k = i + 3;
        for (unsigned c = *a; c <= *b && k < tokens.size() && tokens[k] != "]"; ++c, ++k) into[c] = inner(tokens[k]);
        while (k < tokens.size() && tokens[k] != "]") ++k;
        i = k;
      } else {
        // "<0010> <0012> <0041>" gives 0041, 0042 and 0043 to codes 0010, 0011 and 0012. The sum
        // stays within the last four digits and any digits before them are kept; a text shorter
        // than four digits is repeated unchanged.
        std::string dst = inner(tokens[i + 2]);
        // The last unit counts up along the range.
        for (unsigned c = *a; c <= *b && c - *a < 65536; ++c) {
          std::string d = dst;
          if (d.size() >= 4) {
            unsigned last = static_cast<unsigned>(std::stoul(d.substr(d.size() - 4), nullptr, 16)) + (c - *a);
            char buf[8];
            std::snprintf(buf, sizeof buf, "%04X", last & 0xFFFF);
            d = d.substr(0, d.size() - 4) + buf;
          }
          into[c] = d;
        }
        i += 2;
      }
    }
  }
}

// Writes single pairs, without ranges. The texts are already hexadecimal digits and pass through
// as they are.
std::string write_to_unicode(const std::map<unsigned, std::string>& pairs) {
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
      "/Ordering (UCS)\n/Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  auto it = pairs.begin();
  while (it != pairs.end()) {
    std::string block;
    int n = 0;
    // A CMap section may hold at most 100 entries, so 250 pairs become sections of 100, 100 and
    // 50. The count stands before the entries, which is why each block is built before its
    // heading.
    for (; it != pairs.end() && n < 100; ++it, ++n) {
      char code[8];
      std::snprintf(code, sizeof code, "%04X", it->first & 0xFFFF);
      block += "<" + std::string(code) + "> <" + it->second + ">\n";
    }
    out += std::to_string(n) + " beginbfchar\n" + block + "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// The glyphs each embedded program draws: every text shown in a page or a
// form it paints, by the font selected at the time.
class GlyphUse : public QPDFObjectHandle::ParserCallbacks {
 public:
  std::map<QPDFObjGen, std::set<unsigned>> used;  // by font program
  bool unknown = false;  // a font used that is not an identity font

  // Names in a content stream are looked up in the resources on top of the stack. A page is parsed
  // with its content streams joined, as a font chosen in one may serve in the next; a form is a
  // single stream. handleObject calls this again for the forms it meets.
  void walk(QPDFObjectHandle contents_owner, QPDFObjectHandle resources, bool page) {
    resources_.push_back(resources);
    if (page) QPDFPageObjectHelper(contents_owner).parseContents(this);
    else contents_owner.parseAsContents(this);
    resources_.pop_back();
  }

  void handleObject(QPDFObjectHandle h) override {
    if (!h.isOperator()) {
      // Operands come before their operator in a content stream, so they are held until it
      // arrives.
      operands_.push_back(h);
      return;
    }
    const std::string op = h.getOperatorValue();
    QPDFObjectHandle res = resources_.back();
    // Tf takes a font name and then a size, hence the name in last place but one.
    if (op == "Tf" && operands_.size() >= 2 && operands_[operands_.size() - 2].isName()) {
      QPDFObjectHandle font = res.isDictionary() ? res.getKey("/Font").getKey(operands_[operands_.size() - 2].getName())
                                                 : QPDFObjectHandle::newNull();
      auto f = identity_font(font);
      // Set when such a font is selected, whether or not text follows. A name missing from the
      // resources does not count; it just leaves no program selected.
      if (!f && !font.isNull()) unknown = true;
      program_ = f ? std::optional<QPDFObjGen>(f->file.getObjGen()) : std::nullopt;
    } else if (op == "Tj" || op == "'" || op == "\"" || op == "TJ") {
      // The numbers that the double-quote operator takes before its string are passed too; add
      // skips them.
      for (auto& o : operands_) add(o);
    } else if (op == "Do" && !operands_.empty() && operands_.back().isName() && res.isDictionary()) {
      QPDFObjectHandle x = res.getKey("/XObject").getKey(operands_.back().getName());
      // The set of forms being visited stops one that draws itself, directly or through another,
      // and the depth limit bounds long chains. A form is taken out of the set afterwards, so it
      // can be walked again where it is drawn again.
      if (x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Form") && depth_ < 8 &&
          !visiting_.count(x.getObjGen())) {
        QPDFObjectHandle inner = x.getDict().getKey("/Resources");
        visiting_.insert(x.getObjGen());
        ++depth_;
        // The nested walk uses the same members. A form starts with the caller's font, but a font
        // it selects must not last beyond it, just as Do restores the graphics state in a PDF.
        auto saved_ops = std::move(operands_);
        auto saved_prog = program_;
        // A form without resources of its own is read with those of the content that draws it.
        walk(x, inner.isDictionary() ? inner : res, false);
        operands_ = std::move(saved_ops);
        program_ = saved_prog;
        --depth_;
        visiting_.erase(x.getObjGen());
      }
    }
    operands_.clear();
  }
  void handleEOF() override { operands_.clear(); }

 private:
  void add(QPDFObjectHandle o) {
    if (o.isArray()) {
      for (int i = 0; i < o.getArrayNItems(); ++i) add(o.getArrayItem(i));
      return;
    }
    // The numbers in a TJ array, which adjust spacing, end here, as does text shown while no
    // identity font is selected.
    if (!o.isString() || !program_) return;
    std::string b = o.getStringValue();
    auto& set = used[*program_];
    // The high byte comes first: 01 2C is glyph 300. An odd last byte is ignored.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
      set.insert((static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]));
  }
  std::vector<QPDFObjectHandle> operands_;
  std::vector<QPDFObjectHandle> resources_;
  // The program of the font now selected; empty when that is not an identity font.
  std::optional<QPDFObjGen> program_;
  std::set<QPDFObjGen> visiting_;
  int depth_ = 0;
};

// One font object per embedded program: the printer makes one per size and
// style of use, each with its own widths and character map.
std::map<QPDFObjGen, IdentityFont> merge_fonts(QPDF& q) {
  std::map<QPDFObjGen, IdentityFont> first;  // by program
  Redirects same_as;
  std::map<QPDFObjGen, std::map<int, double>> widths;
  std::map<QPDFObjGen, std::map<unsigned, std::string>> texts;
  for (auto& o : q.getAllObjects()) {
    auto f = identity_font(o);
    if (!f) continue;
    QPDFObjGen prog = f->file.getObjGen();
    auto [it, fresh] = first.emplace(prog, *f);
    // Just the outer font is redirected. The descendant font and map of a duplicate then lose the
    // reference that came from it.
    if (!fresh) same_as.emplace(o.getObjGen(), it->second.font);
    // Gathered from each font object, duplicate or not, so that the one kept covers the glyphs and
    // texts of all the others.
    read_widths(f->cid.getKey("/W"), widths[prog]);
    read_to_unicode(f->font.getKey("/ToUnicode"), texts[prog]);
  }
  // Without duplicates the widths and maps stay as printed. The fonts are still returned, since
  // subset_fonts needs the descendant font of each program.
  if (same_as.empty()) return first;
  for (auto& [prog, f] : first) {
    f.cid.replaceKey("/W", write_widths(widths[prog]));
    f.font.replaceKey("/ToUnicode", q.makeIndirectObject(QPDFObjectHandle::newStream(&q, write_to_unicode(texts[prog]))));
  }
  redirect(q, same_as);
  return first;
}

// Each embedded program keeps only the glyphs the pages draw, at their own
// numbers (the codes are the glyph numbers), without hinting (a PDF reader
// draws outlines).
// The widths are written again from the program itself, for the glyphs
// drawn: the printer leaves out those equal to the default width, which
// font objects merged from several would otherwise lose.
void subset_fonts(QPDF& q, std::map<QPDFObjGen, IdentityFont> fonts) {
  GlyphUse use;
  // Resources may be inherited from the page tree; getAttribute finds them there. False asks for
  // no private copy, as nothing is changed in this pass.
  for (auto& page : QPDFPageDocumentHelper(q).getAllPages())
    use.walk(page.getObjectHandle(), page.getAttribute("/Resources", false), true);
  // For such a font the codes in the text do not tell which glyphs are drawn, so a cut could
  // remove one that is needed. All the programs are then left whole.
  if (use.unknown) return;
  for (auto& [prog, glyphs] : use.used) {
    QPDFObjectHandle file = q.getObjectByObjGen(prog);
    if (!file.isStream()) continue;
    auto data = file.getStreamData();
    // The blob borrows the bytes of `data` without copying them, so `data` must outlive the blob
    // and the faces made from it.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data->getBuffer()),
                                     static_cast<unsigned>(data->getSize()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    auto owner = fonts.find(prog);
    const unsigned upem = hb_face_get_upem(face);
    if (owner != fonts.end() && upem > 0) {
      hb_font_t* font = hb_font_create(face);
      // PDF widths are in thousandths of the em, rounded here to three decimals: an advance of
      // 1139 in a font of 2048 units per em gives 556.152. This replaces the /W that merge_fonts
      // may have written.
      std::map<int, double> widths;
      for (unsigned g : glyphs)
        widths[static_cast<int>(g)] = std::round(hb_font_get_glyph_h_advance(font, g) * 1000.0 / upem * 1000) / 1000;
      hb_font_destroy(font);
      owner->second.cid.replaceKey("/W", write_widths(widths));
    }
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    hb_face_t* sub = nullptr;
    if (input) {
      hb_set_t* set = hb_subset_input_glyph_set(input);
      // Glyph 0 is the one shown for a missing character, and a TrueType font is expected to have
      // it.
      hb_set_add(set, 0);
      for (unsigned g : glyphs) hb_set_add(set, g);
      // Keeping the glyph numbers lets the page contents and the Identity map stand unchanged.
      hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
      sub = hb_subset_or_fail(face, input);
      hb_subset_input_destroy(input);
    }
    // When the subset fails, the whole program stays embedded and the document still works with
    // it.
    if (sub) {
      hb_blob_t* out = hb_face_reference_blob(sub);
      unsigned len = 0;
      const char* bytes = hb_blob_get_data(out, &len);
      if (bytes && len > 0) {
        // The new bytes are not compressed, so the old filter and its parameters must go with the
        // old data. /Length1 states the uncompressed size of the program and has to follow.
        file.replaceStreamData(std::string(bytes, len), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        file.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(len));
      }
      hb_blob_destroy(out);
      hb_face_destroy(sub);
    }
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
}

}  // namespace

std::optional<int> pdf_page_count(const fs::path& pdf) {
  try {
    QPDF q;
    quiet(q);
    q.processFile(pdf.c_str());
    return static_cast<int>(q.getAllPages().size());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> finish_webview_pdf(const fs::path& pdf, const std::optional<fs::path>& overlay) {
  // In the same folder as the source, so that the rename stays within one file system and replaces
  // the file in one step.
  const fs::path tmp = fs::path(pdf.string() + ".fin");
  try {
    QPDF q;
    quiet(q);
    q.processFile(pdf.c_str());
    // Declared outside the block below so that it lives until the write: streams copied from it
    // may still fetch their data there.
    QPDF over;
    if (overlay) {
      quiet(over);
      over.processFile(overlay->c_str());
      auto pages = QPDFPageDocumentHelper(q).getAllPages();
      auto boxes = QPDFPageDocumentHelper(over).getAllPages();
      // Too few sheets would leave pages without their box, so nothing is written at all. Extra
      // sheets are ignored.
      if (boxes.size() < pages.size())
        return "pied de page incomplet (" + std::to_string(boxes.size()) + " feuilles pour " +
               std::to_string(pages.size()) + " pages)";
      for (std::size_t i = 0; i < pages.size(); ++i) {
        QPDFObjectHandle form = q.copyForeignObject(boxes[i].getFormXObjectForPage());
        QPDFPageObjectHelper& page = pages[i];
        // True asks for a copy when the resources are inherited or shared, so the entry added here
        // does not show up in other pages.
        QPDFObjectHandle resources = page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
          resources = QPDFObjectHandle::newDictionary();
          page.getObjectHandle().replaceKey("/Resources", resources);
        }
        if (!resources.getKey("/XObject").isDictionary())
          resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        std::string name = "/CalvorinPied";
        // A name already taken gets a number: /CalvorinPied, then /CalvorinPied1, and so on.
        for (int n = 1; xobjects.hasKey(name); ++n) name = "/CalvorinPied" + std::to_string(n);
        xobjects.replaceKey(name, form);
        // The three flags undo the page's own rotation and scaling for the form, and let it shrink
        // or grow to fit the trim box.
        std::string draw = page.placeFormXObject(form, name, page.getTrimBox().getArrayAsRectangle(), true, true, true);
        // The page's content is enclosed in q and Q, so that a transformation or colour it sets
        // does not carry over to the form. The form is drawn after it and so lies on top. The line
        // breaks keep the added operators apart from the neighbouring streams.
        page.addPageContents(QPDFObjectHandle::newStream(&q, "q\n"), true);
        page.addPageContents(QPDFObjectHandle::newStream(&q, "\nQ\n" + draw + "\n"), false);
      }
    }
    // Runs after the overlay is placed, so that fonts brought in by its forms are merged and cut
    // together with those of the pages.
    share_equal_streams(q);
    subset_fonts(q, merge_fonts(q));
    QPDFObjectHandle trailer = q.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
      info = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    info.replaceKey("/Creator", QPDFObjectHandle::newString("Calvorin"));
    QPDFWriter w(q, tmp.c_str());
    // No object streams: the check of the produced file reads pages and
    // title as plain objects.
    w.setObjectStreamMode(qpdf_o_disable);
    w.setCompressStreams(true);
    w.setStaticID(false);
    w.write();
  } catch (const std::exception& e) {
    // The output may be half written when an exception arrives. Its removal uses the overload that
    // does not throw, so the first failure is the one reported.
    std::error_code ec;
    fs::remove(tmp, ec);
    return std::string("finition du PDF impossible (") + e.what() + ")";
  }
  // Reached once the qpdf objects are gone and their files closed.
  std::error_code ec;
  fs::rename(tmp, pdf, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return "finition du PDF impossible (" + ec.message() + ")";
  }
  return std::nullopt;
}

}  // namespace calvorin::pdf
