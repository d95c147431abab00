/*
 * Reads chemical XML into a tree of nodes, and the tree into raw atom, bond and group records that
 * still hold much of the file's own wording. `parse` builds the tree with an explicit stack, and
 * `take_molecule` then walks one molecule element through `read_molecule`, which calls itself for
 * nested molecules and adds everything to a single record. Atoms and bonds may come as attribute
 * columns or as child elements, and both forms end in the same raw types. The functions at the end
 * turn the raw words into bond orders, hydrogen counts, radicals and elements. Errors are returned
 * as text and stop the reading at the first one, while group kinds that are only simplified are
 * noted in `left_out`.
 */
#include "formats/mrv.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "chem/query.h"
#include "formats/xml.h"
#include "layout/geometry.h"
#include "text/text.h"

namespace kelvane::formats::mrv {

namespace {

// The holder for the document and 64 open elements.
constexpr std::size_t kMaxStack = 65;

using Fail = std::unexpected<std::string>;

// The offset of the first Unicode white-space character, or npos.
std::size_t first_white(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // The offset is kept before next_char moves `pos` past the character, since the caller cuts
    // the tag exactly there.
    const std::size_t at = pos;
    if (text::is_white_space(text::next_char(s, pos))) return at;
  }
  return std::string_view::npos;
}

// Takes the part of a start tag after the element name and returns the attributes in file order,
// with prefixes removed from their names and the values unescaped. A repeated name is kept twice,
// and Node::attr then finds the first.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> parse_attrs(std::string_view r) {
  std::vector<std::pair<std::string, std::string>> out;
  while (true) {
    r = text::trim_start(r);
    if (r.empty()) return out;
    const std::size_t eq = r.find('=');
    // A bare word after the last attribute is passed over.
    if (eq == std::string_view::npos) return out;
    const std::string_view raw = text::trim(r.substr(0, eq));
    const std::string_view v = text::trim_start(r.substr(eq + 1));
    if (v.empty() || (v.front() != '"' && v.front() != '\''))
      return Fail(fmt::format("attribute {} has an unquoted value", text::shown(raw)));
    // The search starts behind the opening quote and looks for the same kind, so the other kind
    // may stand inside the value. For `"a1" x` the closing quote is at 3, and the value is the 2
    // characters from index 1.
    const std::size_t close = v.find(v.front(), 1);
    if (close == std::string_view::npos) return Fail(fmt::format("attribute {} is never closed", text::shown(raw)));
    if (!cdxml::is_name(raw)) return Fail(fmt::format("invalid attribute name {}", text::debug(text::clipped(raw))));
    out.emplace_back(std::string(local(raw)), cdxml::unescape(v.substr(1, close - 1)));
    r = v.substr(close + 1);
  }
}

// The offset of the ">" that ends a start tag whose "<" is at `lt`, quotes
// hiding any ">" inside them; npos when the text ends first.
std::size_t tag_end(std::string_view text, std::size_t lt) {
  char quote = 0;
  for (std::size_t i = lt + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      // Only the kind of quote that opened the value closes it, so an apostrophe inside double
      // quotes changes nothing.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

// The end of a "<!" declaration: the first ">" outside square brackets.
std::size_t declaration_end(std::string_view text, std::size_t lt) {
  // In `<!DOCTYPE a [<!ENTITY b "c">]>` the first ">" is met at depth 1 and passed over, and the
  // last one at depth 0 ends the declaration. Testing for a depth below 1 lets a stray "]" do no
  // harm.
  long depth = 0;
  for (std::size_t i = lt; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    else if (text[i] == ']') --depth;
    else if (text[i] == '>' && depth < 1) return i;
  }
  return std::string_view::npos;
}

bool ascii_iequals(std::string_view a, std::string_view b) { return text::ascii_lower(a) == text::ascii_lower(b); }

// Returns a copy, and keeps an absent attribute apart from one that is present but empty.
std::optional<std::string> opt_attr(const Node& n, std::string_view name) {
  if (const std::string* v = n.attr(name)) return *v;
  return std::nullopt;
}

}  // namespace

// Returns the first match, or null when there is none. The pointer leads into this node, so it is
// good only while the node and its attributes stay unchanged.
const std::string* Node::attr(std::string_view n) const {
  for (const auto& [k, v] : attrs)
    if (k == n) return &v;
  return nullptr;
}

// Looks at direct children only and returns the first match or null, as a pointer into `children`.
const Node* Node::child(std::string_view n) const {
  for (const Node& c : children)
    if (c.name == n) return &c;
  return nullptr;
}

// The pointers follow document order and lead into `children`, so the node must outlive them and
// must not gain or lose children meanwhile.
std::vector<const Node*> Node::kids(std::string_view n) const {
  std::vector<const Node*> out;
  for (const Node& c : children)
    if (c.name == n) out.push_back(&c);
  return out;
}

// Keeps what follows the last colon, so "cml:atom" becomes "atom" and a name without a colon is
// returned whole. The result is a view into the argument.
std::string_view local(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Blank runs are dropped, so the indentation between elements adds nothing. Other runs are joined
// without regard to the children between them: `a<b/>c` leaves "ac" on the enclosing node.
void push_text(std::vector<Node>& stack, std::string_view run) {
  if (stack.empty() || text::is_blank(run)) return;
  stack.back().text += cdxml::unescape(run);
}

std::expected<Node, std::string> parse(std::string_view text) {
  // The bottom entry is a nameless holder for whatever stands at the top level. It is not popped,
  // so `stack.back()` is valid throughout the loop.
  std::vector<Node> stack(1);
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = text.find('<', pos);
    push_text(stack, text.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos));
    if (lt == std::string_view::npos) break;
    const std::string_view at = text.substr(lt);
    // CDATA sections and comments have to be tested before the general "<!" case, which would
    // otherwise take them for declarations and look for a different ending.
    if (at.starts_with("<![CDATA[")) {
      const std::size_t end = text.find("]]>", lt + 9);
      if (end == std::string_view::npos) return Fail("the file ends inside a CDATA section");
      // CDATA is taken as it stands, without unescaping and with its blanks, starting behind the 9
      // characters of the opener.
      stack.back().text += text.substr(lt + 9, end - (lt + 9));
      pos = end + 3;
    } else if (at.starts_with("<!--")) {
      const std::size_t end = text.find("-->", lt);
      if (end == std::string_view::npos) return Fail("the file ends inside a comment");
      pos = end + 3;
    } else if (at.starts_with("<?")) {
      const std::size_t end = text.find("?>", lt);
      if (end == std::string_view::npos) return Fail("the file ends inside a declaration");
      pos = end + 2;
    } else if (at.starts_with("<!")) {
      const std::size_t end = declaration_end(text, lt);
      if (end == std::string_view::npos) return Fail("the file ends inside a declaration");
      pos = end + 1;
    } else if (at.starts_with("</")) {
      const std::size_t end = text.find('>', lt + 2);
      if (end == std::string_view::npos) return Fail("the file ends inside a closing tag");
      // Start tags store their names without a prefix, so the closing name has to lose its prefix
      // as well before the two are compared.
      const std::string_view name = local(text::trim(text.substr(lt + 2, end - (lt + 2))));
      // With only the holder left there is no open element, and going on would pop the holder
      // itself.
      if (stack.size() == 1) return Fail(fmt::format("</{}> closes nothing", text::shown(name)));
      if (stack.back().name != name)
        return Fail(fmt::format("</{}> closes <{}>", text::shown(name), text::shown(stack.back().name)));
      // The finished node is moved out before the pop destroys it, and then becomes the last child
      // of the element around it. Children therefore keep document order, and a node joins its
      // parent only when it is complete.
      Node done = std::move(stack.back());
      stack.pop_back();
      stack.back().children.push_back(std::move(done));
      pos = end + 1;
    } else {
      const std::size_t end = lt + 1 < text.size() ? tag_end(text, lt) : std::string_view::npos;
      if (end == std::string_view::npos) return Fail("the file ends inside a tag");
      std::string_view tag = text.substr(lt + 1, end - (lt + 1));
      const bool self_closing = tag.ends_with('/');
      // The slash has to go before the name is cut out, or `<a/>` would yield the name "a/".
      if (self_closing) tag.remove_suffix(1);
      const std::size_t white = first_white(tag);
      const std::string_view name = tag.substr(0, white);
      if (!cdxml::is_name(name)) return Fail(fmt::format("invalid element name {}", text::debug(text::clipped(name))));
      Node node;
      node.name = std::string(local(name));
      if (white != std::string_view::npos) {
        auto attrs = parse_attrs(tag.substr(white));
        if (!attrs) return Fail(std::move(attrs.error()));
        node.attrs = std::move(*attrs);
      }
      if (self_closing) {
        stack.back().children.push_back(std::move(node));
      } else {
        // The holder counts too, so 64 elements may be open and the 65th is refused. The limit
        // also bounds the recursion of read_molecule, which goes one call deeper for each nested
        // molecule.
        if (stack.size() >= kMaxStack) return Fail("the XML is nested too deeply");
        stack.push_back(std::move(node));
      }
      pos = end + 1;
    }
  }
  if (stack.size() > 1) return Fail(fmt::format("<{}> is never closed", text::shown(stack.back().name)));
  // The first top-level element becomes the result. Later ones, and text outside the root, are
  // dropped with the holder.
  for (Node& n : stack.front().children)
    if (!n.name.empty()) return std::move(n);
  return Fail("the file holds no XML");
}

// ---- Atoms ----------------------------------------------------------------

std::optional<std::string_view> stated(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view t = text::trim(*value);
  // A column has to hold a word for every atom, so "0" and "-" stand for no value. Fields where
  // zero carries a meaning, such as the valence and the hydrogen count, must not go through this
  // function.
  if (t.empty() || t == "0" || t == "-") return std::nullopt;
  return t;
}

// There are three outcomes: an empty optional when the attribute is absent, a finite number, or an
// error when something is there that cannot be used.
std::expected<std::optional<double>, std::string> num(std::optional<std::string_view> value, std::string_view name,
                                                      std::string_view atom_id) {
  if (!value) return std::optional<double>{};
  const std::optional<double> v = text::parse_f64(text::trim(*value));
  // An infinite or NaN coordinate cannot be drawn or measured.
  if (!v || !std::isfinite(*v))
    return Fail(fmt::format("atom {}: {} is not a number ({})", text::shown(atom_id), name,
                            text::debug(text::clipped(*value))));
  // Nor can one too large to scale to drawing units at one file unit per
  // bond: its distances to the other atoms would overflow.
  if (!std::isfinite(*v * geometry::kBond))
    return Fail(fmt::format("atom {}: {} is too large to place ({})", text::shown(atom_id), name,
                            text::debug(text::clipped(*value))));
  return v;
}

// The lookup hides whether the values come from columns or from an atom element, so both forms
// pass the same checks. Views it returns are copied into the RawAtom before the function ends.
std::expected<RawAtom, std::string> atom_from(std::string_view id, const AttrLookup& lookup) {
  RawAtom a;
  a.id = std::string(id);
  const auto element = lookup("elementType");
  if (!element) return Fail(fmt::format("atom {} has no elementType", text::shown(id)));
  a.element_type = std::string(*element);

  const std::pair<const char*, std::optional<double>*> coords[] = {
      {"x2", &a.x2}, {"y2", &a.y2}, {"x3", &a.x3}, {"y3", &a.y3}, {"z3", &a.z3}};
  for (const auto& [name, field] : coords) {
    auto v = num(lookup(name), name, id);
    if (!v) return Fail(std::move(v.error()));
    *field = *v;
  }
  // A position given in part would be read as no position at all.
  if (a.x2.has_value() != a.y2.has_value())
    return Fail(fmt::format("atom {} gives {} without {}", text::shown(id), a.x2 ? "x2" : "y2", a.x2 ? "y2" : "x2"));
  // None or all three of the 3D coordinates are accepted. With x3 and z3 but no y3, the count is 2
  // and the message says that x3 is given without y3.
  if (const int given = a.x3.has_value() + a.y3.has_value() + a.z3.has_value(); given == 1 || given == 2) {
    const char* missing = !a.x3 ? "x3" : !a.y3 ? "y3" : "z3";
    const char* present = a.x3 ? "x3" : a.y3 ? "y3" : "z3";
    return Fail(fmt::format("atom {} gives {} without {}", text::shown(id), present, missing));
  }

  if (const auto charge = stated(lookup("formalCharge"))) {
    // The value has to fit a signed byte, so a charge outside -128 to 127 is refused and not
    // wrapped.
    const auto v = text::parse_int<std::int8_t>(*charge);
    if (!v)
      return Fail(fmt::format("atom {}: formalCharge {} is not a whole number", text::shown(id),
                              text::debug(text::clipped(*charge))));
    a.formal_charge = *v;
  }
  // `isotope` wins, and `isotopeNumber` is consulted only when the first is absent or a
  // placeholder.
  std::optional<std::string_view> mass = stated(lookup("isotope"));
  if (!mass) mass = stated(lookup("isotopeNumber"));
  if (mass) {
    const auto v = text::parse_int<std::uint16_t>(*mass);
    if (!v)
      return Fail(
          fmt::format("atom {}: isotope {} is not a mass number", text::shown(id), text::debug(text::clipped(*mass))));
    a.isotope = *v;
  }
  // Any word but "none" is kept here unchecked; radical_of decides later whether it can be drawn.
  if (const auto radical = stated(lookup("radical")); radical && *radical != "none") a.radical = std::string(*radical);
  if (const auto spin = stated(lookup("spinMultiplicity"))) {
    a.spin_multiplicity = text::parse_int<std::uint32_t>(*spin);
    if (!a.spin_multiplicity)
      return Fail(fmt::format("atom {}: spinMultiplicity {} is not a whole number", text::shown(id),
                              text::debug(text::clipped(*spin))));
  }
  // The lookup is used without `stated`, because a valence of 0 is a real statement and must
  // survive. Only an empty word or "-" counts as absent.
  if (const auto valence = lookup("mrvValence")) {
    const std::string_view t = text::trim(*valence);
    if (!t.empty() && t != "-") {
      const auto v = text::parse_int<std::uint8_t>(t);
      if (!v)
        return Fail(
            fmt::format("atom {}: mrvValence {} is not a number", text::shown(id), text::debug(text::clipped(t))));
      a.valence = *v;
    }
  }
  // Here too 0 is a real count. Unlike the valence, a word that cannot be read leaves the count
  // unset and raises no error.
  if (const auto count = lookup("hydrogenCount")) {
    const std::string_view t = text::trim(*count);
    if (!t.empty() && t != "-") a.hydrogen_count = text::parse_int<std::uint8_t>(t);
  }
  // Labels keep their outer white space. `stated` only decides whether there is one, so a label of
  // just "0" or "-" counts as none.
  const auto untrimmed = [&](const char* name) -> std::optional<std::string> {
    const auto v = lookup(name);
    if (!stated(v)) return std::nullopt;
    return std::string(*v);
  };
  a.alias = untrimmed("mrvAlias");
  a.pseudo = untrimmed("mrvPseudo");
  // An unreadable map number is ignored. The test for zero still matters after `stated`, which
  // drops "0" but lets "00" through.
  if (const auto map = stated(lookup("mrvMap")))
    if (const auto v = text::parse_int<std::uint16_t>(*map); v && *v != 0) a.map = *v;
  if (const auto group = stated(lookup("mrvStereoGroup"))) a.stereo_group = std::string(*group);
  if (const auto ref = stated(lookup("rgroupRef"))) {
    // The number says which R-group the atom stands for.
    a.rgroup_ref = text::parse_int<std::uint32_t>(*ref);
    if (!a.rgroup_ref)
      return Fail(
          fmt::format("atom {}: rgroupRef {} is not a number", text::shown(id), text::debug(text::clipped(*ref))));
  }
  if (const auto ref = stated(lookup("sgroupRef"))) a.sgroup_ref = std::string(*ref);
  if (const auto props = stated(lookup("mrvQueryProps"))) a.query_props = std::string(*props);
  // Only the presence of a value counts; what it says is not kept. attachments_of falls back on
  // this mark.
  a.attachment_point = stated(lookup("sgroupAttachmentPoint")).has_value();
  return a;
}

// Both forms are read from the same array, the columns first and then the atom elements, so an
// array may mix them.
std::expected<std::vector<RawAtom>, std::string> read_atoms(const Node& array) {
  std::vector<RawAtom> out;
  const std::string* ids_text = array.attr("atomID");
  // Names and words are views into the attributes of `array`, which stays unchanged for the whole
  // call.
  std::map<std::string_view, std::vector<std::string_view>> columns;
  for (const auto& [name, value] : array.attrs) columns[name] = text::split_white(value);
  const std::vector<std::string_view> ids = ids_text ? text::split_white(*ids_text) : std::vector<std::string_view>{};
  // A column that shapes the structure gives one word per atom: one too
  // short or too long would put its values on other atoms, or none. Columns
  // read leniently anyway (hydrogen counts, maps, labels, stereo groups) may
  // be short.
  for (const char* name : {"elementType", "x2", "y2", "x3", "y3", "z3", "formalCharge", "isotope", "isotopeNumber",
                           "radical", "spinMultiplicity", "mrvValence", "rgroupRef", "sgroupRef", "mrvQueryProps",
                           "sgroupAttachmentPoint"}) {
    const auto it = columns.find(name);
    // Three ids with two x2 values fail as 3 against 2. Without an atomID there are no ids, so a
    // column holding any word fails and a blank one passes.
    if (it != columns.end() && it->second.size() != ids.size() && (ids_text || !it->second.empty()))
      return Fail(fmt::format("the atom list names {} atoms and gives {} for {}", ids.size(), name, it->second.size()));
  }
  if (ids_text) {
    out.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto atom = atom_from(ids[i], [&](std::string_view name) -> std::optional<std::string_view> {
        const auto it = columns.find(name);
        // A lenient column may end early, and the atoms past its end read the value as absent.
        if (it == columns.end() || i >= it->second.size()) return std::nullopt;
        return it->second[i];
      });
      if (!atom) return Fail(std::move(atom.error()));
      out.push_back(std::move(*atom));
    }
  }
  for (const Node& c : array.children) {
    if (c.name != "atom") continue;
    const std::string* id = c.attr("id");
    if (!id) return Fail("an atom has no id");
    auto atom = atom_from(*id, [&](std::string_view name) -> std::optional<std::string_view> {
      if (const std::string* v = c.attr(name)) return *v;
      return std::nullopt;
    });
    if (!atom) return Fail(std::move(atom.error()));
    // Parity is read from atom elements only, since it needs a child element. A missing atomRefs4
    // becomes an empty string, and nothing is checked here.
    if (const Node* parity = c.child("atomParity")) {
      atom->parity = RawAtom::Parity{opt_attr(*parity, "atomRefs4").value_or(""), parity->text};
    }
    out.push_back(std::move(*atom));
  }
  return out;
}

// ---- Bonds and molecules --------------------------------------------------

namespace {

// The stereo word of a bond element: the text of its bondStereo child, else
// its dictRef without "cml:" prefixes, else "MDL" and its convention value.
// Without such a child, a bondStereo attribute on the bond itself (some CML
// writers put the word there).
std::optional<std::string> bond_stereo(const Node& bond) {
  const Node* s = bond.child("bondStereo");
  if (!s) {
    const std::string* word = bond.attr("bondStereo");
    if (!word || text::trim(*word).empty()) return std::nullopt;
    return std::string(text::trim(*word));
  }
  // The element's own text comes first, so a dictRef beside it is not looked at.
  if (const std::string_view t = text::trim(s->text); !t.empty()) return std::string(t);
  if (const std::string* ref = s->attr("dictRef")) {
    std::string_view r = *ref;
    while (r.starts_with("cml:")) r.remove_prefix(4);
    return std::string(r);
  }
  // A convention value of 1 gives "MDL1", which keeps such codes apart from the letter words.
  if (const std::string* value = s->attr("conventionValue")) return "MDL" + std::string(text::trim(*value));
  return std::nullopt;
}

// Bonds are appended to `out` as they are read, so after an error it may hold part of the list.
std::expected<void, std::string> read_bonds(const Node& array, std::vector<RawBond>& out) {
  const std::string* ref1 = array.attr("atomRef1");
  const std::string* ref2 = array.attr("atomRef2");
  // Half a column form (atoms without partners, orders without atoms) is no
  // bond list; reading none of it would drop its bonds.
  if (ref1 || ref2 || array.attr("order")) {
    const auto words = [&](const char* name) {
      const std::string* v = array.attr(name);
      return v ? text::split_white(*v) : std::vector<std::string_view>{};
    };
    const auto a1 = words("atomRef1"), a2 = words("atomRef2"), order = words("order"), ids = words("bondID");
    // A missing column counts as an empty one, so it fails against the others. Two first atoms and
    // two second atoms with one order are refused as well, while bondID may be short and leaves
    // the remaining bonds without an id.
    if (a1.size() != a2.size() || a1.size() != order.size())
      return Fail("the bond list gives its atoms and orders for different numbers of bonds");
    for (std::size_t i = 0; i < a1.size(); ++i) {
      // The column form fills in only the atoms, order and id; stereo, convention, query and bold
      // marks come from bond elements alone.
      RawBond b;
      b.atom1 = std::string(a1[i]);
      b.atom2 = std::string(a2[i]);
      b.order = std::string(order[i]);
      if (i < ids.size()) b.id = std::string(ids[i]);
      out.push_back(std::move(b));
    }
  }
  for (const Node& c : array.children) {
    if (c.name != "bond") continue;
    const std::string* refs = c.attr("atomRefs2");
    const auto ends = refs ? text::split_white(*refs) : std::vector<std::string_view>{};
    // A bond element must name exactly two atoms; a missing atomRefs2 gives none and fails here
    // too.
    if (ends.size() != 2) {
      const std::string* id = c.attr("id");
      return Fail(fmt::format("bond {} does not name two atoms", id ? text::shown(*id) : std::string("?")));
    }
    RawBond b;
    b.atom1 = std::string(ends[0]);
    b.atom2 = std::string(ends[1]);
    b.id = opt_attr(c, "id");
    b.order = opt_attr(c, "order");
    b.convention = opt_attr(c, "convention");
    b.stereo = bond_stereo(c);
    // The presence of queryType is enough to mark the bond, whatever its value.
    b.query = c.attr("queryType") != nullptr;
    const std::string* bold = c.attr("mrvBold");
    b.bold = bold && *bold == "true";
    out.push_back(std::move(b));
  }
  return {};
}

// What a reader says it left out for a nested S-group of this role.
std::string_view sgroup_phrase(std::string_view role) {
  // Roles are matched exactly, and an absent or unknown one ends at the general phrase on the last
  // line. The views point at string literals, so they stay valid.
  if (role == "SruSgroup") return "repeating-unit brackets";
  if (role == "CopolymerSgroup") return "copolymer brackets";
  if (role == "MultipleSgroup") return "multiple-group brackets";
  if (role == "DataSgroup") return "data fields";
  if (role == "MulticenterSgroup") return "multicenter (haptic) bonds, kept as a bond to a point atom";
  if (role == "MixtureSgroup" || role == "FormulationSgroup" || role == "ComponentSgroup") return "mixture brackets";
  for (const std::string_view polymer : {"GenericSgroup", "AnyPolymerSgroup", "CrossLinkSgroup", "GraftSgroup",
                                         "MonomerSgroup", "MerSgroup", "ModificationSgroup"})
    if (role == polymer) return "polymer brackets";
  return "S-group decoration";
}

// The points where a contracted group meets the rest: its attachment-point
// list, or failing that the atoms marked as attachment points.
std::vector<std::pair<std::string, std::optional<std::string>>> attachments_of(const Node& group,
                                                                               const std::vector<RawAtom>& atoms,
                                                                               std::size_t first) {
  // `first` is the index where this group's atoms begin in the shared list, and it keeps the
  // fallback from picking up marks outside the group. The fallback also runs when a list is
  // present but none of its entries names an atom, and it gives no bonds.
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  if (const Node* list = group.child("AttachmentPointArray"))
    for (const Node& p : list->children)
      if (ascii_iequals(p.name, "attachmentPoint"))
        if (const std::string* atom = p.attr("atom")) out.emplace_back(*atom, opt_attr(p, "bond"));
  if (out.empty())
    for (std::size_t i = first; i < atoms.size(); ++i)
      if (atoms[i].attachment_point) out.emplace_back(atoms[i].id, std::nullopt);
  return out;
}

}  // namespace

// Nested molecules are flattened into the same record, with this molecule's own atoms placed
// before those of its children. After an error the record may be half filled, so the caller has to
// discard it.
std::expected<void, std::string> read_molecule(const Node& molecule, Role role, RawMol& record, Phrases& left_out) {
  // Every array is read: a second one left unread would drop its atoms or
  // bonds.
  for (const Node* atoms : molecule.kids("atomArray")) {
    auto read = read_atoms(*atoms);
    if (!read) return Fail(std::move(read.error()));
    record.atoms.insert(record.atoms.end(), std::make_move_iterator(read->begin()),
                        std::make_move_iterator(read->end()));
  }
  for (const Node* bonds : molecule.kids("bondArray"))
    if (auto read = read_bonds(*bonds, record.bonds); !read) return read;
  if (!record.role) record.role = role;
  for (const Node& c : molecule.children) {
    if (c.name != "molecule") continue;
    const std::string* r = c.attr("role");
    const std::string_view group_role = r ? std::string_view(*r) : std::string_view();
    if (group_role == "SuperatomSgroup" && c.child("atomArray")) {
      // The position has to be taken before the recursive call appends the group's atoms. If 5
      // atoms are there and the group brings 3, the superatom lists those at indexes 5 to 7,
      // including atoms from groups nested inside it. Such inner groups are recorded before the
      // outer one.
      const std::size_t first = record.atoms.size();
      auto read = read_molecule(c, role, record, left_out);
      if (!read) return read;
      Superatom s;
      s.id = opt_attr(c, "id").value_or("");
      s.title = opt_attr(c, "title").value_or("");
      for (std::size_t i = first; i < record.atoms.size(); ++i) s.atoms.push_back(record.atoms[i].id);
      s.attachments = attachments_of(c, record.atoms, first);
      record.superatoms.push_back(std::move(s));
      // The group has been read in full, and falling through would read its atoms and bonds a
      // second time.
      continue;
    }
    // Only the decoration is reported as left out; the atoms and bonds inside the group are still
    // read below. A superatom without an atomArray of its own is read the same way but not
    // reported.
    if (group_role != "SuperatomSgroup") left_out.insert(std::string(sgroup_phrase(group_role)));
    auto read = read_molecule(c, role, record, left_out);
    if (!read) return read;
  }
  return {};
}

// The record joins `records` only after the whole molecule has been read, so a failure adds no
// partial one. A missing molID becomes an empty string, while a missing title stays absent.
std::expected<void, std::string> take_molecule(const Node& molecule, Role role, std::vector<RawMol>& records,
                                               Phrases& left_out) {
  RawMol record;
  record.id = opt_attr(molecule, "molID").value_or("");
  record.title = opt_attr(molecule, "title");
  auto read = read_molecule(molecule, role, record, left_out);
  if (!read) return read;
  records.push_back(std::move(record));
  return {};
}

std::string bond_name(const RawBond& bond) { return bond.id ? text::shown(*bond.id) : std::string("?"); }

std::string unkekulizable(std::string_view atom_id) {
  return fmt::format("atom {}: the aromatic atoms cannot be given alternating single and double bonds",
                     text::shown(atom_id));
}

// A bond without an order succeeds with an empty optional, which leaves the choice to the caller.
// A blank or unknown order is an error.
std::expected<std::optional<BondOrder>, std::string> stated_order(const RawBond& bond) {
  if (!bond.order) return std::optional<BondOrder>{};
  // CML also writes orders as its letters S, D, T and A.
  const std::string_view o = text::trim(*bond.order);
  if (o == "1" || o == "S") return BondOrder::Single;
  if (o == "2" || o == "D") return BondOrder::Double;
  if (o == "3" || o == "T") return BondOrder::Triple;
  if (o == "4") return BondOrder::Quadruple;
  if (o == "A" || o == "a") return BondOrder::Aromatic;
  return Fail(fmt::format("bond {} has an order Kelvane cannot read: {}", bond_name(bond),
                          text::debug(text::clipped(o))));
}

// ---- Hydrogens ------------------------------------------------------------

std::optional<std::uint8_t> stated_hydrogens(const RawAtom& atom, double bond_orders, std::size_t hydrogen_atoms) {
  // A stated valence takes precedence over a hydrogen count, and with neither the result is empty.
  // Half orders are rounded up: valence 4 with orders adding up to 2.5 leaves 4 - 3 = 1.
  if (atom.valence) {
    const double left = static_cast<double>(*atom.valence) - std::ceil(bond_orders);
    // The clamp has to come before the cast, since converting a negative double to an unsigned
    // byte is undefined. Valence 2 with orders of 3 gives 0.
    return static_cast<std::uint8_t>(std::clamp(left, 0.0, 255.0));
  }
  // Hydrogens present as atoms of their own are part of the count and are taken off: 3 with 1 such
  // atom leaves 2. The comparison keeps 1 with 2 such atoms at 0, where the unsigned subtraction
  // would wrap around.
  if (atom.hydrogen_count)
    return static_cast<std::uint8_t>(*atom.hydrogen_count > hydrogen_atoms ? *atom.hydrogen_count - hydrogen_atoms : 0);
  return std::nullopt;
}

// ---- Elements -------------------------------------------------------------

std::expected<Radical, std::string> radical_of(const RawAtom& a) {
  // The spin multiplicity is used only when there is no radical word; if both are given, the word
  // decides.
  if (!a.radical && a.spin_multiplicity) {
    switch (*a.spin_multiplicity) {
      case 1: return Radical::Singlet;
      case 2: return Radical::Doublet;
      case 3: return Radical::Triplet;
      default:
        return Fail(fmt::format("atom {} has spin multiplicity {}, which Kelvane cannot draw", text::shown(a.id),
                                *a.spin_multiplicity));
    }
  }
  if (!a.radical) return Radical::None;
  const std::string& w = *a.radical;
  if (w == "monovalent") return Radical::Doublet;
  if (w == "divalent1") return Radical::Singlet;
  // A plain "divalent" does not name a spin state and is read as a triplet.
  if (w == "divalent" || w == "divalent3") return Radical::Triplet;
  return Fail(fmt::format("atom {} is a {} radical, which Kelvane cannot draw", text::shown(a.id), text::shown(w)));
}

// The special words "*", "L" and "R" are tested before element symbols and queries. Whatever is
// not a real element comes back as element 0, with its label if there is one.
std::expected<ElementLabel, std::string> element_of(const RawAtom& atom) {
  const std::string_view t = text::trim(atom.element_type);
  if (t == "*") return ElementLabel{Element(0), atom.alias};
  if (t == "L") {
    const std::string props = atom.query_props.value_or("");
    const auto refuse = [&] {
      return Fail(fmt::format("atom {} is an atom list Kelvane cannot read ({})", text::shown(atom.id),
                              text::debug(text::clipped(props))));
    };
    if (!props.starts_with("L,")) return refuse();
    // "L,C,N,O:" loses its "L," and the trailing colon and becomes the label "[C,N,O]". Lists that
    // begin with "!" are refused, and the finished label must pass query::parse before it is
    // accepted.
    std::string_view list = std::string_view(props).substr(2);
    while (list.ends_with(':')) list.remove_suffix(1);
    if (list.starts_with('!')) return refuse();
    std::string label = "[" + std::string(list) + "]";
    if (!query::parse(label)) return refuse();
    return ElementLabel{Element(0), std::move(label)};
  }
  if (t == "R") {
    // A reference of 2 gives the label "R2". Without one the pseudo name is used, then the alias,
    // and the label may stay empty.
    if (atom.rgroup_ref) return ElementLabel{Element(0), "R" + std::to_string(*atom.rgroup_ref)};
    return ElementLabel{Element(0), atom.pseudo ? atom.pseudo : atom.alias};
  }
  if (const auto e = Element::from_symbol(t); e && e->number != 0) return ElementLabel{*e, std::nullopt};
  // Text that parses as an R-group is refused here, because R-groups are taken only from
  // elementType "R" above.
  if (const auto q = query::parse(t); q && q->kind != Query::Kind::RGroup)
    return ElementLabel{Element(0), std::string(t)};
  return Fail(fmt::format("atom {} has an element Kelvane does not know: {}", text::shown(atom.id),
                          text::debug(text::clipped(t))));
}

}  // namespace kelvane::formats::mrv
