#include "connections/multistatus.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>

#include <libxml/parser.h>

namespace plumdial::connections {

// The answer is read with SAX callbacks straight into the values kept, never
// into a document tree: a tree costs several times the text it came from
// (an element of four characters is a node of over a hundred bytes), and
// its content functions expand internal entities without limit. What one
// answer can make us hold is bounded by the limits below, whatever it says.
//
// A document type declaration is refused where the parser meets it, before
// any of its declarations is read: a multistatus never needs one, and its
// internal entities are the billion-laughs answer. Without one only the
// five predefined entities and character references remain.

namespace {

struct ParserFree {
  void operator()(xmlParserCtxt *ctxt) const {
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
  }
};

std::string trimmed(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string_view chars(const xmlChar *text) { return text ? reinterpret_cast<const char *>(text) : ""; }

struct Element {
  std::string ns;
  std::string name;
  bool is(std::string_view ns_, std::string_view name_) const { return ns == ns_ && name == name_; }
};

// Where the reader is: the open elements from the root down, and the parts
// of the response, propstat and property being read.
struct Reader {
  xmlParserCtxt *ctxt = nullptr;
  std::optional<MultistatusRefusal> refusal;
  Multistatus out;
  std::vector<Element> open;
  bool root_seen = false;
  std::size_t kept_items = 0;
  std::size_t kept_bytes = 0;

  // Depth in `open` of each part being read; 0 when none.
  std::size_t response_depth = 0, propstat_depth = 0, property_depth = 0;
  std::size_t href_depth = 0; // a DAV:href within the property, or the response's own
  std::string text;           // of the element whose text is being gathered (status, token, own href)
  std::string href_text;
  DavResponse response;
  bool response_href_seen = false;
  std::vector<Property> propstat_properties;
  int propstat_status = 200;
  Property property;
  std::size_t property_bytes = 0;
  std::size_t property_cap = 0;

  void refuse(MultistatusRefusal why) {
    if (!refusal) refusal = why;
    xmlStopParser(ctxt);
  }

  // One more value kept (a property, an href, a descendant), `bytes` long.
  bool keep(std::size_t bytes) {
    ++kept_items;
    kept_bytes += bytes;
    if (kept_items > limits::kMaxItems || kept_bytes > limits::kMaxKeptBytes) {
      refuse(MultistatusRefusal::TooLarge);
      return false;
    }
    return true;
  }
  // The property being read grows by `bytes` of text.
  bool grow_property(std::size_t bytes) {
    property_bytes += bytes;
    kept_bytes += bytes;
    if (property_bytes > property_cap || kept_bytes > limits::kMaxKeptBytes) {
      refuse(MultistatusRefusal::TooLarge);
      return false;
    }
    return true;
  }

  // Which element's text is gathered into `text`: a status or an href right
  // under the response, a propstat's status, the root's sync-token.
  bool gathers_text() const {
    const auto depth = open.size();
    if (depth == 2 && open[1].is(kDav, "sync-token")) return true;
    if (response_depth && depth == response_depth + 1 &&
        (open.back().is(kDav, "status") || (open.back().is(kDav, "href") && !response_href_seen))) {
      return true;
    }
    return propstat_depth && depth == propstat_depth + 1 && open.back().is(kDav, "status");
  }

  void start(const xmlChar *localname, const xmlChar *uri, int attribute_count, const xmlChar **attributes) {
    if (refusal) return;
    if (open.size() >= limits::kMaxDepth) return refuse(MultistatusRefusal::TooLarge);
    open.push_back({std::string(chars(uri)), std::string(chars(localname))});
    const auto depth = open.size();
    const Element &e = open.back();
    if (depth == 1) {
      root_seen = true;
      if (!e.is(kDav, "multistatus")) refuse(MultistatusRefusal::NotMultistatus);
      return;
    }
    if (depth == 2 && e.is(kDav, "response")) {
      if (out.responses.size() >= limits::kMaxResponses) return refuse(MultistatusRefusal::TooLarge);
      response_depth = depth;
      response = DavResponse{};
      response_href_seen = false;
      return;
    }
    text.clear();
    if (!response_depth) return;
    if (depth == response_depth + 1 && e.is(kDav, "propstat")) {
      propstat_depth = depth;
      propstat_properties.clear();
      propstat_status = 200;
      return;
    }
    if (propstat_depth && depth == propstat_depth + 2 && open[propstat_depth].is(kDav, "prop")) {
      property_depth = depth;
      property = Property{e.ns, e.name, {}, {}, {}};
      property_bytes = e.ns.size() + e.name.size();
      property_cap = e.is(kCalDav, "calendar-data") ? limits::kMaxCalendarDataBytes : limits::kMaxPropertyBytes;
      if (!keep(property_bytes)) return;
      return;
    }
    if (property_depth && depth > property_depth) {
      std::string descendant = e.ns + " " + e.name;
      if (!grow_property(descendant.size()) || !keep(0)) return;
      property.descendants.push_back(descendant);
      // <c:comp name="VEVENT"/> says what a calendar holds in an attribute.
      for (int i = 0; i < attribute_count; ++i) {
        const xmlChar **a = attributes + 5 * i; // local name, prefix, namespace, value start, value end
        if (a[2] || chars(a[0]) != "name") continue;
        std::string named = descendant + "=" + std::string(reinterpret_cast<const char *>(a[3]), a[4] - a[3]);
        if (!grow_property(named.size()) || !keep(0)) return;
        property.descendants.push_back(std::move(named));
        break;
      }
      if (e.is(kDav, "href") && !href_depth) {
        href_depth = depth;
        href_text.clear();
      }
    }
  }

  void end() {
    if (refusal || open.empty()) return;
    const auto depth = open.size();
    const Element e = std::move(open.back());
    open.pop_back();
    if (depth == href_depth) {
      href_depth = 0;
      if (!keep(href_text.size())) return;
      property.hrefs.push_back(trimmed(href_text));
    } else if (depth == property_depth) {
      property_depth = 0;
      property.text = trimmed(property.text);
      propstat_properties.push_back(std::move(property));
    } else if (depth == propstat_depth) {
      propstat_depth = 0;
      // Many servers add a 404 propstat for every property they lack.
      if (propstat_status >= 200 && propstat_status <= 299) {
        for (auto &p : propstat_properties) response.properties.push_back(std::move(p));
      }
      propstat_properties.clear();
    } else if (depth == response_depth) {
      response_depth = 0;
      out.responses.push_back(std::move(response));
    } else if (propstat_depth && depth == propstat_depth + 1 && e.is(kDav, "status")) {
      propstat_status = status_code(trimmed(text));
    } else if (response_depth && depth == response_depth + 1 && e.is(kDav, "status")) {
      response.status = status_code(trimmed(text));
    } else if (response_depth && depth == response_depth + 1 && e.is(kDav, "href") && !response_href_seen) {
      response_href_seen = true;
      response.href = trimmed(text);
    } else if (depth == 2 && e.is(kDav, "sync-token")) {
      out.sync_token = trimmed(text);
    }
  }

  void characters(const xmlChar *data, int length) {
    if (refusal || length <= 0) return;
    const std::string_view piece(reinterpret_cast<const char *>(data), static_cast<std::size_t>(length));
    if (property_depth) {
      // The property's whole text, its descendants' included.
      if (!grow_property(piece.size())) return;
      property.text.append(piece);
      if (href_depth) href_text.append(piece);
    } else if (gathers_text()) {
      if (text.size() + piece.size() > limits::kMaxPropertyBytes) return refuse(MultistatusRefusal::TooLarge);
      text.append(piece);
    }
  }
};

Reader &reader_of(void *ctx) { return *static_cast<Reader *>(ctx); }

void on_start(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *uri, int, const xmlChar **,
              int attribute_count, int, const xmlChar **attributes) {
  reader_of(ctx).start(localname, uri, attribute_count, attributes);
}
void on_end(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) { reader_of(ctx).end(); }
void on_characters(void *ctx, const xmlChar *data, int length) { reader_of(ctx).characters(data, length); }
void on_doctype(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
  reader_of(ctx).refuse(MultistatusRefusal::DocumentType);
}
void on_problem(void *, xmlError *) {}

} // namespace

// Builds the key the way walk does, so a caller can also ask for an attribute value by passing
// "comp=VEVENT" as the name.
bool Property::holds(std::string_view ns_, std::string_view name_) const {
  const std::string key = std::string(ns_) + " " + std::string(name_);
  for (const auto &d : descendants) {
    if (d == key) return true;
  }
  return false;
}

// The pointer leads into this response's own list, so it holds only while the response lives and
// the list is unchanged. Null means the server did not supply the property.
const Property *DavResponse::find(std::string_view ns, std::string_view name) const {
  for (const auto &p : properties) {
    if (p.ns == ns && p.name == name) return &p;
  }
  return nullptr;
}

int status_code(std::string_view status_line) {
  const auto space = status_line.find(' ');
  // Three characters must follow the first space. In "HTTP/1.1 404 Not Found" the space is at 8
  // and the digits at 9 to 11.
  if (space == std::string_view::npos || space + 4 > status_line.size()) return 0;
  int code = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    const char c = status_line[i];
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

std::string last_segment(std::string_view href) {
  while (href.ends_with('/')) href.remove_suffix(1);
  // With the trailing slashes gone, "/u/cal" gives "cal"; a href without a slash is returned
  // whole, and one of slashes only becomes empty. Percent escapes stay as they are.
  const auto slash = href.rfind('/');
  return std::string(slash == std::string_view::npos ? href : href.substr(slash + 1));
}

Result<Multistatus, MultistatusRefusal> read_multistatus(const std::string &xml) {
  auto refused = [](MultistatusRefusal reason) -> Result<Multistatus, MultistatusRefusal> { return reason; };
  if (xml.size() > limits::kMaxDocumentBytes) return refused(MultistatusRefusal::TooLarge);
  xmlSAXHandler handler;
  std::memset(&handler, 0, sizeof handler);
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = on_start;
  handler.endElementNs = on_end;
  handler.characters = on_characters;
  // CDATA is text like any other; calendar-data often comes in it.
  handler.cdataBlock = on_characters;
  handler.internalSubset = on_doctype;
  handler.serror = on_problem;
  // Comments, processing instructions, entity and notation declarations
  // have no handler: they are skipped, and nothing is kept of them.
  Reader reader;
  std::unique_ptr<xmlParserCtxt, ParserFree> ctxt(xmlCreatePushParserCtxt(&handler, &reader, nullptr, 0, nullptr));
  if (!ctxt) return refused(MultistatusRefusal::NotMultistatus);
  reader.ctxt = ctxt.get();
  // Neither the network nor entity substitution (no XML_PARSE_NOENT), and
  // no external subset or default attributes from one.
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // In pieces: libxml2 refuses a single piece over 10 MB ("huge input
  // lookup"), and a calendar's answer may well be larger.
  constexpr std::size_t kPiece = 256u << 10;
  int failed = 0;
  for (std::size_t at = 0; !failed && !reader.refusal && at < xml.size(); at += kPiece) {
    const auto piece = std::min(kPiece, xml.size() - at);
    failed = xmlParseChunk(ctxt.get(), xml.data() + at, static_cast<int>(piece), 0);
  }
  if (!failed && !reader.refusal) failed = xmlParseChunk(ctxt.get(), nullptr, 0, 1);
  if (reader.refusal) return refused(*reader.refusal);
  if (failed || !ctxt->wellFormed || !reader.root_seen || !reader.open.empty()) {
    return refused(MultistatusRefusal::NotMultistatus);
  }
  return std::move(reader.out);
}

} // namespace plumdial::connections
