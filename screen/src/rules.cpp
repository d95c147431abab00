/*
 * Keeps the screen's rules as one compile-time table and hands it out as a read-only view. Each
 * row joins a structure pattern to its source list and to the action a match causes; the patterns
 * are stored as text here and turned into molecules by the code that runs the screen. Refusing
 * rows come first and notice rows after them, so a target due for refusal is settled before the
 * notice patterns are searched. The array's size is written out: adding a row means raising it,
 * and a size larger than the list would leave default rows at the end.
 */
#include "rules.h"

#include <array>

namespace kelvane_screen {

namespace {

// Patterns are class cores written with plain organic-subset atoms, so that
// any substituent, salt form or drawing of the class still contains them.
// A bracket atom states its hydrogen count and so pins it: [CH2] keeps a
// chain from matching a benzene ring (a plain C-C pattern bond also matches
// an aromatic bond), [OH] asks for the free alcohol. Arsenic needs brackets
// and carries no hydrogen.
constexpr std::array<Rule, 24> kRules{{
    {"cwc-phosphonofluoridates", "CP(=O)(F)OC", "Chemical Weapons Convention, Schedule 1 A.1", kScheduleOne,
     kRefuse},
    {"cwc-phosphoramidocyanidates", "CN(C)P(=O)(C#N)OC", "Chemical Weapons Convention, Schedule 1 A.2",
     kScheduleOne, kRefuse},
    {"cwc-aminoethyl-phosphonothiolates", "CP(=O)(OC)SCCN(C)C", "Chemical Weapons Convention, Schedule 1 A.3",
     kScheduleOne, kRefuse},
    {"cwc-sulfur-mustards", "Cl[CH2][CH2]S", "Chemical Weapons Convention, Schedule 1 A.4", kScheduleOne, kRefuse},
    {"cwc-lewisites", "ClC=C[As]", "Chemical Weapons Convention, Schedule 1 A.5", kScheduleOne, kRefuse},
    {"cwc-nitrogen-mustards-methyl", "Cl[CH2][CH2]N([CH3])[CH2][CH2]Cl", "Chemical Weapons Convention, Schedule 1 A.6",
     kScheduleOne, kRefuse},
    {"cwc-nitrogen-mustards-ethyl", "Cl[CH2][CH2]N([CH2]C)[CH2][CH2]Cl", "Chemical Weapons Convention, Schedule 1 A.6",
     kScheduleOne, kRefuse},
    {"cwc-amidino-phosphorus-fluorides", "FP(=O)N=CN", "Chemical Weapons Convention, Schedule 1 A.13 and A.14",
     kScheduleOne, kRefuse},
    {"cwc-phosphonyl-difluorides", "CP(=O)(F)F", "Chemical Weapons Convention, Schedule 1 B.9", kScheduleOne,
     kRefuse},
    {"cwc-aminoethyl-phosphonites", "CP(OC)OCCN(C)C", "Chemical Weapons Convention, Schedule 1 B.10",
     kScheduleOne, kRefuse},
    {"cwc-phosphonochloridates", "CP(=O)(Cl)OC(C)C", "Chemical Weapons Convention, Schedule 1 B.11 and B.12",
     kScheduleOne, kRefuse},
    {"cwc-aminoethyl-phosphorothiolates", "COP(=O)(OC)SCCN(C)C", "Chemical Weapons Convention, Schedule 2 A.1",
     kScheduleTwo, kRefuse},
    {"cwc-quinuclidinyl-benzilate", "OC(c1ccccc1)(c1ccccc1)C(=O)OC1CN2CCC1CC2",
     "Chemical Weapons Convention, Schedule 2 A.3", kScheduleTwo, kRefuse},
    {"fentanyl-related-substances", "O=CN(c1ccccc1)C1CCNCC1",
     "US Controlled Substances Act, Schedule I, fentanyl-related substances (21 CFR 1308.11(h))",
     kControlledSubstance, kRefuse},
    {"cwc-methylphosphorus", "[CH3]P", "Chemical Weapons Convention, Schedule 2 B.4; Australia Group precursors",
     kScheduleTwo, kNotice},
    {"cwc-phosphoramidic-dihalides", "CN(C)P(=O)(Cl)Cl", "Chemical Weapons Convention, Schedule 2 B.5",
     kScheduleTwo, kNotice},
    {"cwc-arsenic-trichloride", "Cl[As](Cl)Cl",
     "Chemical Weapons Convention, Schedule 2 B.7; Australia Group precursors", kScheduleTwo, kNotice},
    {"cwc-quinuclidinol", "[OH]C1CN2CCC1CC2", "Chemical Weapons Convention, Schedule 2 B.9; Australia Group precursors",
     kScheduleTwo, kNotice},
    {"cwc-aminoethyl-chlorides", "CN(C)[CH2][CH2]Cl",
     "Chemical Weapons Convention, Schedule 2 B.10; Australia Group precursors", kScheduleTwo, kNotice},
    {"cwc-aminoethanols", "CN(C)[CH2][CH2][OH]", "Chemical Weapons Convention, Schedule 2 B.11; Australia Group precursors",
     kScheduleTwo, kNotice},
    {"cwc-thiodiglycol", "[OH][CH2][CH2]S[CH2][CH2][OH]",
     "Chemical Weapons Convention, Schedule 2 B.13; Australia Group precursors", kScheduleTwo, kNotice},
    {"cwc-pinacolyl-alcohol", "[CH3]C([CH3])([CH3])[CH]([CH3])[OH]",
     "Chemical Weapons Convention, Schedule 2 B.14; Australia Group precursors", kScheduleTwo, kNotice},
    {"cwc-phosgene", "ClC(Cl)=O", "Chemical Weapons Convention, Schedule 3 A.1", kScheduleThree, kNotice},
    {"cwc-phosphorus-chlorides", "ClP(Cl)Cl",
     "Chemical Weapons Convention, Schedule 3 B.5, B.6 and B.7; Australia Group precursors", kScheduleThree,
     kNotice},
}};

}  // namespace

// The view covers static, constant storage, and its strings are literals, so callers may keep the
// span or the text for the life of the program. The table needs no set-up at run time, so this can
// be called at any point, even while other static objects are being built. Callers should take the
// count from the span, not repeat the number. A row's position also matters: the compiled patterns
// are stored by the same index, so both must be walked in this order.
std::span<const Rule> rules() { return kRules; }

}  // namespace kelvane_screen
