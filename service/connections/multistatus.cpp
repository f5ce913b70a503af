/*
 * Parses the XML into a libxml2 tree and copies what is wanted into plain strings, so the result
 * stays valid after the tree is freed. The root is checked first, then each response is read by
 * itself, and everything nested below a property is flattened into lists. The lookups search those
 * copies from the front, and the first match wins.
 */
#include "connections/multistatus.hpp"

#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace plumdial::connections {

namespace {

// Lets a unique_ptr own the tree, so each return path of read_multistatus frees it.
struct DocFree {
  void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Compares the resolved namespace and the local name, never the prefix. A null or text node gives
// false, and an element without a namespace counts as having an empty one.
bool is(const xmlNode *node, std::string_view ns, std::string_view name) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  const std::string_view node_ns = node->ns && node->ns->href ? reinterpret_cast<const char *>(node->ns->href) : "";
  return node_ns == ns && name == reinterpret_cast<const char *>(node->name);
}

// libxml2 returns a newly allocated string that must be released with xmlFree. It joins the text
// of all nested elements, so this suits elements that hold plain text.
std::string content(const xmlNode *node) {
  xmlChar *text = xmlNodeGetContent(node);
  std::string out = text ? reinterpret_cast<const char *>(text) : "";
  xmlFree(text);
  return trimmed(std::move(out));
}

// Goes depth first and records what lies below the property, not the property itself. A
// resourcetype with a collection inside adds "DAV: collection".
void walk(const xmlNode *node, Property &property) {
  for (auto *child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    const std::string ns = child->ns && child->ns->href ? reinterpret_cast<const char *>(child->ns->href) : "";
    property.descendants.push_back(ns + " " + reinterpret_cast<const char *>(child->name));
    // <c:comp name="VEVENT"/> says what a calendar holds in an attribute.
    if (xmlChar *attribute = xmlGetProp(child, reinterpret_cast<const xmlChar *>("name"))) {
      // back() is still the plain entry just added for this child, so this has to come before the
      // recursion adds more. A comp element named VEVENT leaves two entries, one ending in "comp"
      // and one in "comp=VEVENT".
      property.descendants.push_back(property.descendants.back() + "=" + reinterpret_cast<const char *>(attribute));
      xmlFree(attribute);
    }
    if (is(child, kDav, "href")) property.hrefs.push_back(content(child));
    walk(child, property);
  }
}

DavResponse read_response(const xmlNode *node) {
  DavResponse response;
  for (auto *child = node->children; child; child = child->next) {
    // Looks at direct children only, so an href inside a property is never taken for the
    // response's own.
    if (is(child, kDav, "href") && response.href.empty()) {
      response.href = content(child);
    } else if (is(child, kDav, "status")) {
      response.status = status_code(content(child));
    } else if (is(child, kDav, "propstat")) {
      // The status often follows the properties it applies to, so a propstat is walked twice:
      // first for the status, then for its content. Without a status it counts as successful; an
      // unreadable one gives 0 and is skipped.
      int status = 200;
      for (auto *part = child->children; part; part = part->next) {
        if (is(part, kDav, "status")) status = status_code(content(part));
      }
      if (status < 200 || status > 299) continue;
      for (auto *part = child->children; part; part = part->next) {
        if (!is(part, kDav, "prop")) continue;
        for (auto *p = part->children; p; p = p->next) {
          if (p->type != XML_ELEMENT_NODE) continue;
          Property property;
          property.ns = p->ns && p->ns->href ? reinterpret_cast<const char *>(p->ns->href) : "";
          property.name = reinterpret_cast<const char *>(p->name);
          property.text = content(p);
          walk(p, property);
          response.properties.push_back(std::move(property));
        }
      }
    }
  }
  return response;
}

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

std::optional<Multistatus> read_multistatus(const std::string &xml) {
  // No network access and no entity expansion: the document is untrusted.
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "multistatus.xml",
                                                     nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return std::nullopt;
  const xmlNode *root = xmlDocGetRootElement(doc.get());
  // A well-formed page of another kind, such as a sign-in page, ends here, as does a multistatus
  // element outside the DAV namespace.
  if (!is(root, kDav, "multistatus")) return std::nullopt;
  Multistatus out;
  // Children may come in any order, so the token can stand before or after the responses. Other
  // elements are passed over.
  for (auto *child = root->children; child; child = child->next) {
    if (is(child, kDav, "response")) {
      out.responses.push_back(read_response(child));
    } else if (is(child, kDav, "sync-token")) {
      out.sync_token = content(child);
    }
  }
  return out;
}

} // namespace plumdial::connections
