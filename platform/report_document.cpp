#include "platform/report_document.h"

#include <zip.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "platform/atomic_file.h"

namespace zym {
namespace {

constexpr const char* kDocumentPart = "word/document.xml";
constexpr const char* kDocumentRels = "word/_rels/document.xml.rels";
constexpr const char* kContentTypes = "[Content_Types].xml";
constexpr const char* kImageRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr const char* kNsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kNsRels = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kNsTypes = "http://schemas.openxmlformats.org/package/2006/content-types";

bool IsParsedPart(const std::string& name) {
  return name == kDocumentPart || name == kDocumentRels || name == kContentTypes;
}

// Whitespace in runs (" ", "  ") is text: keep it.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata;

std::string Serialize(const pugi::xml_document& doc) {
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

bool NameIs(const pugi::xml_node& n, const char* name) { return std::strcmp(n.name(), name) == 0; }

int64_t ParseLength(const std::string& style, const char* key) {
  // VML style "width:451.3pt;height:..." -> EMU.
  const std::size_t p = style.find(key);
  if (p == std::string::npos) return 0;
  std::size_t i = p + std::strlen(key);
  char* end = nullptr;
  const std::string rest = style.substr(i, 32);
  const double v = std::strtod(rest.c_str(), &end);
  if (!end || end == rest.c_str() || !(v > 0) || v > 1e7) return 0;
  const std::string unit(end, std::min<std::size_t>(2, std::strlen(end)));
  if (unit == "pt") return static_cast<int64_t>(v * 12700);
  if (unit == "in") return static_cast<int64_t>(v * 914400);
  if (unit == "cm") return static_cast<int64_t>(v * 360000);
  if (unit == "mm") return static_cast<int64_t>(v * 36000);
  if (unit == "px") return static_cast<int64_t>(v * kEmuPerPixel);
  return static_cast<int64_t>(v * 12700);  // VML's default unit is the point
}

int64_t AttrInt(const pugi::xml_node& n, const char* name) {
  const long long v = n.attribute(name).as_llong(0);
  return v > 0 && v < (1ll << 40) ? v : 0;
}

std::string AsciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Text as it may stand in the XML: valid UTF-8 with no control character
// that XML refuses. A byte that starts no valid sequence becomes U+FFFD: a
// stray code-page byte must not make the whole document unreadable.
std::string XmlSafeText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto bad = [&] { out += "\xEF\xBF\xBD"; };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      // No overlong forms, no surrogates, nothing beyond U+10FFFF.
      const auto c1 = static_cast<unsigned char>(s[i + 1]);
      if (c == 0xE0 && c1 < 0xA0) ok = false;
      if (c == 0xED && c1 >= 0xA0) ok = false;
      if (c == 0xF0 && c1 < 0x90) ok = false;
      if (c == 0xF4 && c1 >= 0x90) ok = false;
    }
    if (!ok) {
      bad();
      ++i;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// The w:t nodes of one paragraph in order, without those of paragraphs nested
// inside it (text boxes anchored in the paragraph).
void CollectTexts(const pugi::xml_node& node, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (NameIs(c, "w:p")) continue;
    if (NameIs(c, "w:t")) {
      out.push_back(c);
      continue;
    }
    CollectTexts(c, out);
  }
}

void CollectParagraphs(const pugi::xml_node& node, std::vector<pugi::xml_node>& out) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (NameIs(c, "w:p")) out.push_back(c);
    CollectParagraphs(c, out);
  }
}

struct Frame {
  pugi::xml_node box;                  // w:txbxContent, or null for framed paragraphs
  std::vector<pugi::xml_node> paras;   // framed paragraphs
  int64_t widthEmu = 0;
};

bool SameFrameSetting(const pugi::xml_node& a, const pugi::xml_node& b) {
  std::map<std::string, std::string> x, y;
  for (pugi::xml_attribute at : a.attributes()) x[at.name()] = at.value();
  for (pugi::xml_attribute at : b.attributes()) y[at.name()] = at.value();
  return x == y;
}

pugi::xml_node PreviousElement(pugi::xml_node n) {
  for (n = n.previous_sibling(); n; n = n.previous_sibling())
    if (n.type() == pugi::node_element) return n;
  return {};
}

int64_t TextBoxWidth(pugi::xml_node box) {
  for (pugi::xml_node p = box.parent(); p; p = p.parent()) {
    if (NameIs(p, "wp:anchor") || NameIs(p, "wp:inline")) return AttrInt(p.child("wp:extent"), "cx");
    const pugi::xml_attribute style = p.attribute("style");
    if (style && std::strncmp(p.name(), "v:", 2) == 0) {
      const std::string s = style.value();
      // "width:" but not "mso-width-...": find the key at the start or after ';'.
      std::size_t at = 0;
      while ((at = s.find("width:", at)) != std::string::npos) {
        if (at == 0 || s[at - 1] == ';' || s[at - 1] == ' ') return ParseLength(s.substr(at), "width:");
        at += 6;
      }
      return 0;
    }
    if (NameIs(p, "w:body")) break;
  }
  return 0;
}

void FindFrames(const pugi::xml_node& node, std::vector<Frame>& frames, int depth) {
  if (depth > 200) return;  // deeper nesting is no document of ours
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (NameIs(c, "mc:Fallback")) continue;  // the same text box again, for old readers
    if (NameIs(c, "w:txbxContent")) {
      Frame f;
      f.box = c;
      f.widthEmu = TextBoxWidth(c);
      frames.push_back(std::move(f));
      continue;
    }
    if (NameIs(c, "w:p")) {
      const pugi::xml_node fp = c.child("w:pPr").child("w:framePr");
      if (fp) {
        const pugi::xml_node prev = PreviousElement(c);
        Frame* last = frames.empty() ? nullptr : &frames.back();
        if (last && !last->box && !last->paras.empty() && prev == last->paras.back() &&
            SameFrameSetting(prev.child("w:pPr").child("w:framePr"), fp)) {
          last->paras.push_back(c);
        } else {
          Frame f;
          f.paras.push_back(c);
          f.widthEmu = AttrInt(fp, "w:w") * 635;
          frames.push_back(std::move(f));
        }
      }
    }
    FindFrames(c, frames, depth + 1);
  }
}

}  // namespace

bool PngSize(std::string_view png, int& width, int& height) {
  static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (png.size() < 24 || std::memcmp(png.data(), kSig, 8) != 0 || png.substr(12, 4) != "IHDR") return false;
  const auto be32 = [&](std::size_t o) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[o])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[o + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[o + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[o + 3]));
  };
  const uint32_t w = be32(16), h = be32(20);
  if (w == 0 || h == 0 || w > 100000 || h > 100000) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

struct ReportDocument::Impl {
  struct ZipCloser {
    void operator()(zip_t* z) const {
      if (z) zip_discard(z);
    }
  };
  std::string input;  // the template's bytes; the archive reads from them
  std::unique_ptr<zip_t, ZipCloser> archive;
  std::vector<std::string> names;               // entries in archive order
  std::map<std::string, std::string> replaced;  // parts we rewrite or add
  pugi::xml_document doc, rels, types;
  bool hasRels = false, hasTypes = false;
  int picturesAdded = 0;
  // Tables as they stood before the replacements (NoteTables).
  struct NotedTable {
    pugi::xml_node table;
    std::vector<std::pair<pugi::xml_node, std::vector<std::string>>> rows;  // cell texts
  };
  std::vector<NotedTable> tables;

  bool ReadEntry(zip_int64_t index, std::string& out, std::string& error) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
      error = "bad zip entry";
      return false;
    }
    if (st.size > kMaxReportPartSize) {
      error = "document part too large";
      return false;
    }
    zip_file_t* f = zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0);
    if (!f) {
      error = "cannot read zip entry";
      return false;
    }
    out.resize(static_cast<std::size_t>(st.size));
    std::size_t got = 0;
    while (got < out.size()) {
      const zip_int64_t n = zip_fread(f, out.data() + got, out.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    char extra;
    const zip_int64_t more = got == out.size() ? zip_fread(f, &extra, 1) : -1;
    zip_fclose(f);
    if (got != out.size() || more != 0) {
      error = "bad zip entry data";
      return false;
    }
    return true;
  }
};

ReportDocument::ReportDocument() : impl_(std::make_unique<Impl>()) {}
ReportDocument::~ReportDocument() = default;

bool ReportDocument::OpenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error_ = "cannot open " + path;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error_ = "cannot read " + path;
    return false;
  }
  return OpenMemory(bytes);
}

bool ReportDocument::OpenMemory(std::string_view bytes) {
  impl_ = std::make_unique<Impl>();
  error_.clear();
  Impl& m = *impl_;
  m.input.assign(bytes);
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(m.input.data(), m.input.size(), 0, &ze);
  if (!src) {
    error_ = "not a document package";
    zip_error_fini(&ze);
    return false;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &ze);
  if (!za) {
    zip_source_free(src);
    error_ = std::string("not a document package: ") + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return false;
  }
  zip_error_fini(&ze);
  m.archive.reset(za);
  const zip_int64_t n = zip_get_num_entries(za, 0);
  if (n < 0 || n > 100000) {
    error_ = "bad zip directory";
    return false;
  }
  bool haveDoc = false;
  for (zip_int64_t i = 0; i < n; ++i) {
    const char* nm = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!nm) {
      error_ = "bad zip entry name";
      return false;
    }
    const std::string name = nm;
    m.names.push_back(name);
    if (!IsParsedPart(name)) continue;
    std::string data;
    if (!m.ReadEntry(i, data, error_)) return false;
    pugi::xml_document& d = name == kDocumentPart ? m.doc : name == kDocumentRels ? m.rels : m.types;
    const pugi::xml_parse_result r = d.load_buffer(data.data(), data.size(), kParseOptions, pugi::encoding_utf8);
    if (!r) {
      error_ = name + ": " + r.description();
      return false;
    }
    if (name == kDocumentPart) haveDoc = true;
    if (name == kDocumentRels) m.hasRels = true;
    if (name == kContentTypes) m.hasTypes = true;
  }
  if (!haveDoc || !m.doc.document_element() || !NameIs(m.doc.document_element(), "w:document")) {
    error_ = "no document part";
    return false;
  }
  if (!m.hasRels) {
    m.rels.reset();
    m.rels.append_child("Relationships").append_attribute("xmlns") = kNsRels;
  }
  if (!m.hasTypes) {
    m.types.reset();
    pugi::xml_node t = m.types.append_child("Types");
    t.append_attribute("xmlns") = kNsTypes;
  }
  if (!m.rels.document_element() || !m.types.document_element()) {
    error_ = "bad package parts";
    return false;
  }
  return true;
}

int ReportDocument::FrameCount() const {
  if (!impl_->doc.document_element()) return 0;
  std::vector<Frame> frames;
  FindFrames(impl_->doc.document_element(), frames, 0);
  return static_cast<int>(frames.size());
}

bool ReportDocument::PastePicture(int frame, std::string_view png) {
  Impl& m = *impl_;
  pugi::xml_node root = m.doc.document_element();
  if (!root) {
    error_ = "no document";
    return false;
  }
  int w = 0, h = 0;
  if (!PngSize(png, w, h)) {
    error_ = "the picture is no PNG";
    return false;
  }
  std::vector<Frame> frames;
  FindFrames(root, frames, 0);
  if (frame < 1 || frame > static_cast<int>(frames.size())) {
    error_ = "the template has no text frame " + std::to_string(frame);
    return false;
  }
  Frame& f = frames[static_cast<std::size_t>(frame - 1)];

  // The size: pixels at 96 dpi, scaled down to the frame (or the text) width.
  int64_t limit = f.widthEmu;
  if (limit <= 0) {
    pugi::xml_node sect = root.child("w:body").child("w:sectPr");
    const int64_t page = AttrInt(sect.child("w:pgSz"), "w:w");
    const int64_t left = AttrInt(sect.child("w:pgMar"), "w:left"), right = AttrInt(sect.child("w:pgMar"), "w:right");
    if (page > left + right) limit = (page - left - right) * 635;
  }
  int64_t cx = static_cast<int64_t>(w) * kEmuPerPixel, cy = static_cast<int64_t>(h) * kEmuPerPixel;
  if (limit > 0 && cx > limit) {
    cy = static_cast<int64_t>(static_cast<double>(cy) * static_cast<double>(limit) / static_cast<double>(cx));
    cx = limit;
  }

  // Media part and relationship under names not yet taken.
  std::set<std::string> taken(m.names.begin(), m.names.end());
  for (const auto& [name, bytes] : m.replaced) taken.insert(name);
  int n = 1;
  while (taken.count("word/media/image" + std::to_string(n) + ".png")) ++n;
  const std::string media = "word/media/image" + std::to_string(n) + ".png";
  std::set<std::string> ids;
  pugi::xml_node relsRoot = m.rels.document_element();
  for (pugi::xml_node r : relsRoot.children()) ids.insert(r.attribute("Id").value());
  int k = 1;
  while (ids.count("rIdZym" + std::to_string(k))) ++k;
  const std::string rid = "rIdZym" + std::to_string(k);
  pugi::xml_node rel = relsRoot.append_child("Relationship");
  rel.append_attribute("Id") = rid.c_str();
  rel.append_attribute("Type") = kImageRelType;
  rel.append_attribute("Target") = media.substr(5).c_str();
  m.replaced[media] = std::string(png);

  pugi::xml_node typesRoot = m.types.document_element();
  bool pngType = false;
  for (pugi::xml_node d : typesRoot.children("Default"))
    if (AsciiLower(d.attribute("Extension").value()) == "png") pngType = true;
  if (!pngType) {
    pugi::xml_node d = typesRoot.prepend_child("Default");
    d.append_attribute("Extension") = "png";
    d.append_attribute("ContentType") = "image/png";
  }

  // Namespaces the picture markup uses.
  if (!root.attribute("xmlns:wp")) root.append_attribute("xmlns:wp") = kNsWp;
  if (!root.attribute("xmlns:r")) root.append_attribute("xmlns:r") = kNsR;
  int64_t docPr = 0;
  {
    std::function<void(pugi::xml_node, int)> scan = [&](pugi::xml_node x, int depth) {
      if (depth > 400) return;
      for (pugi::xml_node c : x.children()) {
        if (NameIs(c, "wp:docPr")) docPr = std::max<int64_t>(docPr, AttrInt(c, "id"));
        scan(c, depth + 1);
      }
    };
    scan(root, 0);
  }
  ++docPr;

  // The paragraph that will hold the picture.
  pugi::xml_node para;
  if (f.box) {
    // The old-reader copy of the text box would show the old content: drop it.
    for (pugi::xml_node p = f.box.parent(); p; p = p.parent())
      if (NameIs(p, "mc:AlternateContent")) {
        while (pugi::xml_node fb = p.child("mc:Fallback")) p.remove_child(fb);
        break;
      }
    while (f.box.first_child()) f.box.remove_child(f.box.first_child());
    para = f.box.append_child("w:p");
  } else {
    para = f.paras.front();
    for (std::size_t i = 1; i < f.paras.size(); ++i) f.paras[i].parent().remove_child(f.paras[i]);
    for (pugi::xml_node c = para.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (!NameIs(c, "w:pPr")) para.remove_child(c);
      c = next;
    }
  }
  const std::string pictureName = "Picture " + std::to_string(docPr);
  const std::string xml =
      "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"" +
      std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/><wp:docPr id=\"" + std::to_string(docPr) +
      "\" name=\"" + pictureName +
      "\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr id=\"0\" "
      "name=\"image" +
      std::to_string(n) + ".png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rid +
      "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
      std::to_string(cx) + "\" cy=\"" + std::to_string(cy) +
      "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></"
      "a:graphic></wp:inline></w:drawing></w:r>";
  if (!para.append_buffer(xml.data(), xml.size(), kParseOptions)) {
    error_ = "cannot build the picture";
    return false;
  }
  ++m.picturesAdded;
  return true;
}

int ReportDocument::ReplaceText(std::string_view find, std::string_view replacementText) {
  Impl& m = *impl_;
  if (find.empty() || !m.doc.document_element()) return 0;
  const std::string replacement = XmlSafeText(replacementText);
  const std::string needle = AsciiLower(find);
  std::vector<pugi::xml_node> paras;
  CollectParagraphs(m.doc.document_element(), paras);
  int count = 0;
  for (const pugi::xml_node& p : paras) {
    std::vector<pugi::xml_node> ts;
    CollectTexts(p, ts);
    if (ts.empty()) continue;
    std::vector<std::string> texts;
    std::vector<std::size_t> starts;
    std::string joined;
    for (const pugi::xml_node& t : ts) {
      starts.push_back(joined.size());
      texts.emplace_back(t.text().get());
      joined += texts.back();
    }
    const std::string hay = AsciiLower(joined);
    std::vector<std::size_t> hits;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + needle.size()))
      hits.push_back(at);
    if (hits.empty()) continue;
    const auto segmentOf = [&](std::size_t pos) {
      // The last segment starting at or before pos that is not empty there.
      std::size_t s = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin());
      return s == 0 ? std::size_t{0} : s - 1;
    };
    std::vector<bool> changed(ts.size(), false), shown(ts.size(), false);
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
      const std::size_t a = *it, b = a + needle.size();  // [a, b)
      const std::size_t si = segmentOf(a);
      const std::size_t sj = segmentOf(b - 1);
      const std::size_t oa = a - starts[si], ob = b - starts[sj];
      if (si == sj) {
        texts[si].replace(oa, ob - oa, replacement);
      } else {
        texts[si] = texts[si].substr(0, oa) + std::string(replacement);
        for (std::size_t k = si + 1; k < sj; ++k) {
          texts[k].clear();
          changed[k] = true;
        }
        texts[sj].erase(0, ob);
        changed[sj] = true;
      }
      changed[si] = true;
      if (!replacement.empty()) shown[si] = true;
      ++count;
    }
    for (std::size_t k = 0; k < ts.size(); ++k) {
      if (!changed[k]) continue;
      ts[k].text().set(texts[k].c_str());
      if (!ts[k].attribute("xml:space")) ts[k].append_attribute("xml:space") = "preserve";
      // A placeholder hidden while it waited for its run shows its value.
      if (shown[k])
        if (pugi::xml_node rPr = ts[k].parent().child("w:rPr")) rPr.remove_child("w:vanish");
    }
  }
  return count;
}

int ReportDocument::HideText(std::string_view find) {
  Impl& m = *impl_;
  if (find.empty() || !m.doc.document_element()) return 0;
  const std::string needle = AsciiLower(find);
  std::vector<pugi::xml_node> paras;
  CollectParagraphs(m.doc.document_element(), paras);
  const auto hidden = [](pugi::xml_node run) { return static_cast<bool>(run.child("w:rPr").child("w:vanish")); };
  const auto hide = [](pugi::xml_node run) {
    pugi::xml_node rPr = run.child("w:rPr");
    if (!rPr) rPr = run.prepend_child("w:rPr");
    if (!rPr.child("w:vanish")) rPr.append_child("w:vanish");
  };
  int count = 0;
  for (const pugi::xml_node& p : paras) {
    // One occurrence at a time: cutting a run changes the paragraph's texts.
    for (int guard = 0; guard < 10000; ++guard) {
      std::vector<pugi::xml_node> ts;
      CollectTexts(p, ts);
      std::string joined;
      std::vector<std::size_t> starts;
      for (const pugi::xml_node& t : ts) {
        starts.push_back(joined.size());
        joined += t.text().get();
      }
      const std::string hay = AsciiLower(joined);
      // The runs an occurrence covers, as indices into ts.
      std::vector<std::size_t> covered;
      std::size_t at = hay.find(needle);
      for (; at != std::string::npos; at = hay.find(needle, at + needle.size())) {
        covered.clear();
        bool allHidden = true;
        for (std::size_t k = 0; k < ts.size(); ++k) {
          const std::size_t a = starts[k], b = k + 1 < ts.size() ? starts[k + 1] : joined.size();
          if (b <= at || a >= at + needle.size()) continue;
          covered.push_back(k);
          allHidden = allHidden && hidden(ts[k].parent());
        }
        if (!allHidden) break;
      }
      if (at == std::string::npos) break;
      ++count;
      const std::size_t end = at + needle.size();
      pugi::xml_node run = ts[covered.front()].parent();
      const bool oneText = covered.size() == 1 && NameIs(run, "w:r") &&
                           std::next(run.children("w:t").begin()) == run.children("w:t").end();
      if (!oneText) {
        // Spread over several runs: those runs hide whole.
        for (std::size_t k : covered)
          if (NameIs(ts[k].parent(), "w:r")) hide(ts[k].parent());
        continue;
      }
      // Only the placeholder hides: the run is cut into the text before it,
      // the placeholder and the text after it, each keeping the formatting.
      const pugi::xml_node t = ts[covered.front()];
      const std::string text = t.text().get();
      const std::size_t from = at - starts[covered.front()], to = end - starts[covered.front()];
      const auto piece = [&](const std::string& part, pugi::xml_node after) {
        pugi::xml_node r = run.parent().insert_copy_after(run, after);
        pugi::xml_node rt = r.child("w:t");
        rt.text().set(part.c_str());
        if (!rt.attribute("xml:space")) rt.append_attribute("xml:space") = "preserve";
        return r;
      };
      pugi::xml_node middle = piece(text.substr(from, to - from), run);
      hide(middle);
      if (to < text.size()) piece(text.substr(to), middle);
      if (from > 0) {
        pugi::xml_node own = run.child("w:t");
        own.text().set(text.substr(0, from).c_str());
        if (!own.attribute("xml:space")) own.append_attribute("xml:space") = "preserve";
      } else {
        run.parent().remove_child(run);
      }
    }
  }
  return count;
}

namespace {
// The texts of a row's cells, in order.
std::vector<std::string> CellTexts(pugi::xml_node row) {
  std::vector<std::string> out;
  for (pugi::xml_node tc : row.children("w:tc")) {
    std::vector<pugi::xml_node> paras;
    CollectParagraphs(tc, paras);
    std::string text;
    for (const pugi::xml_node& p : paras) {
      std::vector<pugi::xml_node> ts;
      CollectTexts(p, ts);
      for (const pugi::xml_node& n : ts) text += n.text().get();
    }
    out.push_back(std::move(text));
  }
  return out;
}
bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }
}  // namespace

void ReportDocument::NoteTables() {
  Impl& m = *impl_;
  m.tables.clear();
  if (!m.doc.document_element()) return;
  std::function<void(pugi::xml_node, int)> scan = [&](pugi::xml_node x, int depth) {
    if (depth > 400) return;
    for (pugi::xml_node c : x.children()) {
      if (NameIs(c, "w:tbl")) {
        Impl::NotedTable t{c, {}};
        for (pugi::xml_node row : c.children("w:tr")) t.rows.push_back({row, CellTexts(row)});
        m.tables.push_back(std::move(t));
        continue;  // a table inside a table stays with its row
      }
      scan(c, depth + 1);
    }
  };
  scan(m.doc.document_element(), 0);
}

int ReportDocument::DropEmptiedTables() {
  Impl& m = *impl_;
  int dropped = 0;
  const auto hasPicture = [](pugi::xml_node row) {
    return static_cast<bool>(
        row.find_node([](pugi::xml_node n) { return NameIs(n, "w:drawing") || NameIs(n, "w:pict"); }));
  };
  for (Impl::NotedTable& t : m.tables) {
    bool filled = false;  // a replacement left a text in a cell
    bool anyEmptied = false;
    std::vector<pugi::xml_node> emptiedRows;
    for (const auto& [row, before] : t.rows) {
      const std::vector<std::string> now = CellTexts(row);
      bool rowBlank = !hasPicture(row), rowChanged = false;
      for (std::size_t c = 0; c < now.size(); ++c) {
        rowBlank = rowBlank && Blank(now[c]);
        if (c < before.size() && now[c] == before[c]) continue;
        rowChanged = true;
        if (Blank(now[c]))
          anyEmptied = true;
        else
          filled = true;
      }
      if (rowChanged && rowBlank) emptiedRows.push_back(row);
    }
    if (!anyEmptied) continue;
    if (!filled) {
      t.table.parent().remove_child(t.table);
      ++dropped;
      continue;
    }
    // A table keeps at least one row, as a word processor needs.
    std::size_t left = t.rows.size();
    for (pugi::xml_node row : emptiedRows)
      if (left > 1) {
        t.table.remove_child(row);
        --left;
      }
  }
  m.tables.clear();
  return dropped;
}

std::string ReportDocument::PlainText() const {
  std::string out;
  if (!impl_->doc.document_element()) return out;
  std::vector<pugi::xml_node> paras;
  CollectParagraphs(impl_->doc.document_element(), paras);
  for (const pugi::xml_node& p : paras) {
    std::vector<pugi::xml_node> ts;
    CollectTexts(p, ts);
    for (const pugi::xml_node& t : ts) out += t.text().get();
    out += '\n';
  }
  return out;
}

std::string ReportDocument::DocumentXml() const { return Serialize(impl_->doc); }

std::vector<std::string> ReportDocument::EntryNames() const {
  std::vector<std::string> r = impl_->names;
  for (const auto& [name, bytes] : impl_->replaced)
    if (std::find(r.begin(), r.end(), name) == r.end()) r.push_back(name);
  for (const char* part : {kDocumentRels, kContentTypes})
    if (std::find(r.begin(), r.end(), part) == r.end()) r.push_back(part);
  return r;
}

bool ReportDocument::EntryBytes(const std::string& name, std::string& out) const {
  Impl& m = *impl_;
  if (name == kDocumentPart) return out = Serialize(m.doc), true;
  if (name == kDocumentRels) return out = Serialize(m.rels), true;
  if (name == kContentTypes) return out = Serialize(m.types), true;
  if (auto it = m.replaced.find(name); it != m.replaced.end()) return out = it->second, true;
  if (!m.archive) return false;
  const zip_int64_t i = zip_name_locate(m.archive.get(), name.c_str(), ZIP_FL_ENC_RAW);
  if (i < 0) return false;
  std::string error;
  return m.ReadEntry(i, out, error);
}

bool ReportDocument::SaveToMemory(std::string& out) {
  Impl& m = *impl_;
  if (!m.archive || !m.doc.document_element()) {
    error_ = "no document";
    return false;
  }
  std::map<std::string, std::string> parts = m.replaced;
  parts[kDocumentPart] = Serialize(m.doc);
  parts[kDocumentRels] = Serialize(m.rels);
  parts[kContentTypes] = Serialize(m.types);

  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (!buffer) {
    error_ = "out of memory";
    return false;
  }
  zip_source_keep(buffer);
  zip_t* oz = zip_open_from_source(buffer, ZIP_TRUNCATE, &ze);
  zip_error_fini(&ze);
  if (!oz) {
    zip_source_free(buffer);
    error_ = "cannot create the package";
    return false;
  }
  bool ok = true;
  const auto addBytes = [&](const std::string& name, const std::string& bytes) {
    zip_source_t* s = zip_source_buffer(oz, bytes.data(), bytes.size(), 0);
    if (!s) return false;
    if (zip_file_add(oz, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(s);
      return false;
    }
    return true;
  };
  // The content types come first, as packages are expected to start with them.
  std::vector<std::string> order{kContentTypes};
  for (const std::string& name : m.names)
    if (name != kContentTypes) order.push_back(name);
  for (const auto& [name, bytes] : parts)
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
  std::set<std::string> written;
  for (const std::string& name : order) {
    if (!ok) break;
    if (!written.insert(name).second) continue;  // a name twice in a bad package: the first wins
    if (auto it = parts.find(name); it != parts.end()) {
      ok = addBytes(name, it->second);
      continue;
    }
    // Entries we do not edit are copied as they are, still compressed.
    const zip_int64_t i = zip_name_locate(m.archive.get(), name.c_str(), ZIP_FL_ENC_RAW);
    if (i < 0) {
      ok = false;
      break;
    }
    zip_source_t* s = zip_source_zip(oz, m.archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED, 0, -1);
    if (!s) {
      ok = false;
      break;
    }
    if (zip_file_add(oz, name.c_str(), s, ZIP_FL_ENC_RAW) < 0) {
      zip_source_free(s);
      ok = false;
    }
  }
  if (!ok || zip_close(oz) != 0) {
    if (ok) error_ = std::string("cannot write the package: ") + zip_strerror(oz);
    else error_ = "cannot write the package";
    zip_discard(oz);
    zip_source_free(buffer);
    return false;
  }
  out.clear();
  bool read = zip_source_open(buffer) == 0;
  if (read) {
    char chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
    if (n < 0) read = false;
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  if (!read) error_ = "cannot read the package back";
  return read;
}

bool ReportDocument::SaveFile(const std::string& path) {
  std::string bytes;
  if (!SaveToMemory(bytes)) return false;
  if (!platform::WriteFileAtomic(path, bytes, 0644)) {
    error_ = "cannot write " + path;
    return false;
  }
  return true;
}

std::string BuildDocxPackage(std::string_view documentXml) {
  const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string rootRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  const std::string docRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
  const std::string doc(documentXml);
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &ze);
  zip_error_fini(&ze);
  std::string out;
  if (!z) {
    zip_source_free(buffer);
    return out;
  }
  const std::pair<const char*, const std::string*> entries[] = {
      {kContentTypes, &types}, {"_rels/.rels", &rootRels}, {kDocumentPart, &doc}, {kDocumentRels, &docRels}};
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
    if (s && zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) < 0) zip_source_free(s);
  }
  if (zip_close(z) != 0) {
    zip_discard(z);
    zip_source_free(buffer);
    return out;
  }
  if (zip_source_open(buffer) == 0) {
    char chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(n));
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

}  // namespace zym
