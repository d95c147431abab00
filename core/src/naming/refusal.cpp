/*
 * Turns a refusal into a short code or a sentence for the user, chosen by kind; text is read only
 * for Element and Group.
 */
#include "naming/refusal.h"

namespace kelvane {

std::string NameError::code() const {
  switch (kind) {
    case Kind::NotOneStructure: return "not-one-structure";
    case Kind::Charge: return "charge";
    case Kind::IsotopeRadicalOrRGroup: return "isotope-radical-or-r-group";
    // The text goes in unaltered, so rewording a phrase constant changes this code as well as the
    // message.
    case Kind::Element: return "element:" + text;
    case Kind::RingSystem: return "ring-system";
    case Kind::Group: return "group:" + text;
    case Kind::TooBig: return "too-big";
  }
  // Reached only if kind holds a value outside the enumerators; the result is then empty.
  return {};
}

std::string NameError::message() const {
  switch (kind) {
    case Kind::NotOneStructure: return "Select one structure. A name is a name for one compound.";
    case Kind::Charge: return "This carries a charge, and naming an ion needs its own nomenclature.";
    case Kind::IsotopeRadicalOrRGroup:
      return "This has an isotope, a radical, or an R group on it, and none of those are named here.";
    case Kind::Element:
      // The symbol opens the sentence; an atomic number above 118 arrives as "?".
      return text + " is outside what this names: carbon, hydrogen, nitrogen, oxygen and the halogens.";
    case Kind::RingSystem:
      return "This has a ring system this engine cannot name. It names one ring - a cycloalkane, a cycloalkene, a "
             "benzene, or a pyridine, furan, thiophene or pyrrole - and naphthalene. Every other fused or bridged "
             "system has a retained numbering this does not carry.";
    // The phrase must bring its own article, as "a dative bond" does, to read correctly here.
    case Kind::Group: return "This has " + text + ", which this engine does not name.";
    case Kind::TooBig: return "This is larger than the naming search is bounded for.";
  }
  return {};
}

}  // namespace kelvane
