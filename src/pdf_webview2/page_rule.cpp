/*
 * Carries a document's @page margins and bottom-centre box from its CSS into scripts that
 * reproduce them. A first script parses the style text inside the page and answers in JSON, which
 * read_page_rule turns into a PageRule. From that rule come a script that sets the document's
 * minimum width and another that replaces a page's body with one sheet per footer text. The two
 * languages exchange strings alone, so the JSON keys on both sides must stay the same.
 */
#include "pdf_webview2/page_rule.h"

#include <nlohmann/json.hpp>

namespace calvorin::pdf {

using nlohmann::json;

namespace {

constexpr double kSheetHeight = 297.0;  // A4, as both engines print

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

// The script removes CSS comments, finds the end of each block by counting braces outside quoted
// strings, and splits it into declarations and nested boxes. Lengths become millimetres: 1in and
// 72pt both give 25.4, and a margin in an unknown unit is skipped. "margin: 20mm 15mm" sets top
// and bottom to 20, right and left to 15. Content may hold quoted strings, counter(page) and
// counter(pages); anything else makes the footer null. An exception is answered with an `erreur`
// key, which read_page_rule does not look at, so the defaults remain.
std::string page_rule_script() {
  // Read from the style elements' text: the web view drops the margin boxes
  // from its style objects. Rules for :first, :left, :right or named pages
  // are left out; a later rule wins, as in the cascade.
  return R"JS(/*calvorin-pdf:regle*/(function(){try{
var css='',ss=document.querySelectorAll('style');
for(var k=0;k<ss.length;k++)css+=ss[k].textContent+'\n';
css=css.replace(/\/\*[\s\S]*?\*\//g,'');
function end(s,i){var d=1,q=null;for(;i<s.length;i++){var c=s[i];if(q){if(c==='\\')i++;else if(c===q)q=null;}
else if(c==='"'||c==="'")q=c;else if(c==='{')d++;else if(c==='}'){if(--d===0)return i;}}return s.length;}
function parts(s){var o={d:[],b:[]},st=0,q=null;
function add(t){var j=t.indexOf(':');if(j>0)o.d.push([t.slice(0,j).trim().toLowerCase(),t.slice(j+1).replace(/!important\s*$/i,'').trim()]);}
for(var i=0;i<s.length;i++){var c=s[i];if(q){if(c==='\\')i++;else if(c===q)q=null;continue;}
if(c==='"'||c==="'"){q=c;continue;}
if(c==='{'){var e=end(s,i+1);o.b.push({n:s.slice(st,i).trim().toLowerCase(),s:s.slice(i+1,e)});i=e;st=i+1;continue;}
if(c===';'){add(s.slice(st,i));st=i+1;}}
add(s.slice(st));return o;}
function mm(v){var m=/^(-?\d*\.?\d+)(mm|cm|in|pt|pc|px|q)?$/i.exec(v.trim());if(!m)return null;var n=parseFloat(m[1]),u=(m[2]||'').toLowerCase();
if(!u)return n===0?0:null;return n*{mm:1,cm:10,'in':25.4,pt:25.4/72,pc:25.4/6,px:25.4/96,q:0.25}[u];}
function content(v){var p=[],i=0;while(i<v.length){var c=v[i];if(/\s/.test(c)){i++;continue;}
if(c==='"'||c==="'"){var q=c,t='';i++;while(i<v.length&&v[i]!==q){if(v[i]==='\\'){i++;var h=/^[0-9a-fA-F]{1,6}/.exec(v.slice(i));
if(h){var cp=parseInt(h[0],16);t+=(cp>0&&cp<=0x10FFFF&&!(cp>=0xD800&&cp<=0xDFFF))?String.fromCodePoint(cp):'\uFFFD';i+=h[0].length;if(/\s/.test(v[i]||''))i++;}
else if(v[i]==='\n'){i++;}else{t+=v[i]||'';i++;}}else t+=v[i++];}i++;p.push({k:'t',v:t});continue;}
var m=/^counter\(\s*(pages|page)\s*\)/i.exec(v.slice(i));if(m){p.push({k:m[1].toLowerCase()});i+=m[0].length;continue;}
return null;}return p;}
var r={},re=/@page\b([^{;]*)\{/gi,m;
while((m=re.exec(css))){var e=end(css,re.lastIndex),body=css.slice(re.lastIndex,e);re.lastIndex=e;
if(m[1].trim()!=='')continue;
var o=parts(body);
o.d.forEach(function(d){var n=d[0],v=d[1];
if(n==='margin'){var l=v.split(/\s+/).map(mm);if(l.some(function(x){return x===null;}))return;
var t=l[0],rr=l.length>1?l[1]:t,b=l.length>2?l[2]:t,le=l.length>3?l[3]:rr;if(l.length>4)return;
r.top=t;r.right=rr;r.bottom=b;r.left=le;}
else if(/^margin-(top|right|bottom|left)$/.test(n)){var x=mm(v);if(x!==null)r[n.slice(7)]=x;}});
o.b.forEach(function(b){if(b.n!=='@bottom-center')return;var f={};parts(b.s).d.forEach(function(d){
if(d[0]==='content'){var c=content(d[1]);f.parts=c;}
else if(['font-family','font-size','font-weight','font-style','color'].indexOf(d[0])>=0)f[d[0]]=d[1];});
r.footer=f.parts&&f.parts.length?f:null;});}
return JSON.stringify(r);
}catch(e){return JSON.stringify({erreur:String(e&&e.message)});}})())JS";
}

// An answer that is not a JSON object gives the default rule. The margins are read before the
// footer, so a footer that is refused does not cost them.
PageRule read_page_rule(const std::string& answer) {
  PageRule rule;
  json j;
  try {
    j = json::parse(answer);
  } catch (const std::exception&) {
    return rule;
  }
  if (!j.is_object()) return rule;
  auto margin = [&](const char* key, double& into) {
    // Accepted from 0 to just under 148.5, half the sheet's height, so that two accepted margins
    // cannot cover its whole height. Any other value leaves the default in place.
    auto it = j.find(key);
    if (it != j.end() && it->is_number() && it->get<double>() >= 0 && it->get<double>() < kSheetHeight / 2)
      into = it->get<double>();
  };
  margin("top", rule.top);
  margin("right", rule.right);
  margin("bottom", rule.bottom);
  margin("left", rule.left);
  auto f = j.find("footer");
  if (f == j.end() || !f->is_object()) return rule;
  auto p = f->find("parts");
  if (p == f->end() || !p->is_array()) return rule;
  PageFooter footer;
  for (const auto& part : *p) {
    // One part that is not understood drops the whole footer, rather than printing it with a piece
    // missing.
    if (!part.is_object()) return rule;
    const std::string kind = part.value("k", "");
    if (kind == "t" && part.contains("v") && part["v"].is_string())
      footer.parts.push_back({FooterPart::text, part["v"].get<std::string>()});
    else if (kind == "page")
      footer.parts.push_back({FooterPart::page, {}});
    else if (kind == "pages")
      footer.parts.push_back({FooterPart::pages, {}});
    else
      return rule;
  }
  auto text = [&](const char* key, std::string& into) {
    auto it = f->find(key);
    if (it != f->end() && it->is_string()) into = it->get<std::string>();
  };
  text("font-family", footer.font_family);
  text("font-size", footer.font_size);
  text("font-weight", footer.font_weight);
  text("font-style", footer.font_style);
  text("color", footer.color);
  // A footer without parts counts as none, so a footer that is set has at least one part when it
  // comes from here.
  if (!footer.parts.empty()) rule.footer = std::move(footer);
  return rule;
}

std::string sheet_width_script(const PageRule& rule) {
  // The sheet is 210 mm wide: side margins of 15 and 15 leave 180. Each margin is checked alone,
  // so two large ones could leave nothing or less; 10 mm is the floor.
  const double width = 210.0 - rule.left - rule.right;
  // Answers 'ok', or a text starting with 'erreur:' when the page raises an exception.
  return "/*calvorin-pdf:largeur*/(function(){try{var s=document.createElement('style');"
         "s.textContent='html{min-width:" +
         number(width > 10 ? width : 10) +
         "mm!important;text-rendering:geometricPrecision}';(document.head||document.documentElement).appendChild(s);return 'ok';}"
         "catch(e){return 'erreur:'+(e&&e.message);}})()";
}

// With the parts "Page ", page, " / " and pages, sheet 2 of 5 reads "Page 2 / 5".
std::string footer_text(const PageFooter& footer, int page, int pages) {
  std::string out;
  for (const auto& p : footer.parts) {
    if (p.kind == FooterPart::text) out += p.value;
    else out += std::to_string(p.kind == FooterPart::page ? page : pages);
  }
  return out;
}

// The rule must have a footer, since it is read without a test. The texts are worked out here, one
// per page, so the script has no counting to do.
std::string footer_sheets_script(const PageRule& rule, int pages) {
  json footer;
  json texts = json::array();
  for (int i = 1; i <= pages; ++i) texts.push_back(footer_text(*rule.footer, i, pages));
  footer["texts"] = texts;
  json style = json::object();
  // Empty properties are left out, so that the script's own reset values (serif, medium, normal,
  // black) apply instead.
  if (!rule.footer->font_family.empty()) style["font-family"] = rule.footer->font_family;
  if (!rule.footer->font_size.empty()) style["font-size"] = rule.footer->font_size;
  if (!rule.footer->font_weight.empty()) style["font-weight"] = rule.footer->font_weight;
  if (!rule.footer->font_style.empty()) style["font-style"] = rule.footer->font_style;
  if (!rule.footer->color.empty()) style["color"] = rule.footer->color;
  footer["style"] = style;
  // The box is centred in the bottom margin; it is drawn 1 mm shorter at each
  // end (same centre) so that nothing reaches the sheet's edge and starts a
  // sheet of its own.
  const double box = rule.bottom > 2 ? rule.bottom - 2 : rule.bottom;
  // With a bottom margin of 20 the box is 18 high and starts at 297 - 20 + 1 = 278, so it ends at
  // 296. A margin of 2 or less keeps its full height.
  footer["box"] = "position:absolute;left:" + number(rule.left) + "mm;right:" + number(rule.right) +
                "mm;top:" + number(kSheetHeight - rule.bottom + (rule.bottom - box) / 2) + "mm;height:" + number(box) +
                "mm;";
  std::string s;
  try {
    // The JSON is pasted into the script as the argument of its function. Writing it in ASCII
    // keeps non-ASCII characters escaped, and invalid UTF-8 is replaced instead of raising an
    // exception.
    s = footer.dump(-1, ' ', true, json::error_handler_t::replace);
  } catch (const std::exception&) {
    // Still a valid script: it evaluates to a text with the same 'erreur:' prefix as the real one.
    return "'erreur:pied'";
  }
  // The body is emptied and gets one block per text. The blocks are 290 mm high, less than the
  // sheet, and all but the last force a page break, so no blank sheet is added between them or at
  // the end. The footer's own styles are set after the reset and so win over it. textContent
  // inserts the text as characters, never as markup.
  return R"JS(/*calvorin-pdf:pied*/(function(footer){try{
var d=document,st=d.createElement('style');
st.textContent='@page{margin:0!important}html,body{margin:0!important;padding:0!important;border:0!important;background:transparent!important;min-height:0!important;height:auto!important;overflow:visible!important}';
(d.head||d.documentElement).appendChild(st);
var b=d.body;if(!b){b=d.createElement('body');d.documentElement.appendChild(b);}
while(b.firstChild)b.removeChild(b.firstChild);
var reset='display:flex;align-items:center;justify-content:center;text-align:center;white-space:pre;margin:0;padding:0;border:0;background:transparent;'+
'line-height:normal;letter-spacing:normal;word-spacing:normal;text-transform:none;text-decoration:none;text-shadow:none;opacity:1;'+
'font-family:serif;font-size:medium;font-weight:normal;font-style:normal;font-variant:normal;color:black;'+
'font-variant-ligatures:none;font-feature-settings:\"calt\" 0,\"liga\" 0,\"tnum\" 0;';
for(var i=0;i<footer.texts.length;i++){
var s=d.createElement('div');
s.style.cssText='position:relative;display:block;margin:0;padding:0;border:0;width:100%;height:290mm;overflow:visible;background:transparent;'+
(i<footer.texts.length-1?'break-after:page;page-break-after:always;':'');
var x=d.createElement('div');x.style.cssText=footer.box+reset;
for(var k in footer.style)x.style.setProperty(k,footer.style[k]);
x.textContent=footer.texts[i];s.appendChild(x);b.appendChild(s);}
return 'ok';}catch(e){return 'erreur:'+(e&&e.message);}})()JS" +
         s + ")";
}

}  // namespace calvorin::pdf
