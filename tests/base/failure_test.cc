/*
 * Checks that each listed failure code has its exact message text, and that a raised failure
 * carries a location which stays the same for one call site and differs for another.
 */
#include "base/failure.h"

#include <gtest/gtest.h>

#include <regex>

namespace unitlearn {
namespace {

TEST(FailureTest, TextsOfTheRaisedCodes) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {{5, "Appel de fonction interdit"},
               {6, "Dépassement de capacité"},
               {7, "Mémoire insuffisante"},
               {9, "Indice en dehors des limites"},
               {11, "Division par zéro"},
               {13, "Types incompatibles"},
               {52, "Nom ou numéro de fichier incorrect"},
               {53, "Fichier non trouvé"},
               {54, "Mode d'accès au fichier incorrect"},
               {55, "Fichier déjà ouvert"},
               {57, "Erreur d'entrée/sortie sur périphérique"},
               {61, "Disque saturé"},
               {62, "Entrée hors des limites du fichier"},
               {64, "Nom de fichier incorrect"},
               {67, "Trop de fichiers"},
               {68, "Périphérique non disponible"},
               {70, "Accès refusé"},
               {75, "Erreur de chemin d'accès/d'accès au fichier"},
               {76, "Chemin d'accès introuvable"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(failure_text(static_cast<FailureCode>(c.code)), c.text) << c.code;
  }
}

// Raises and catches a failure to get the location it carries. It differs from raise_elsewhere
// only in where the call stands, so comparing the two tests the call site alone.
std::uint32_t raise_here() {
  try {
    raise_failure(FailureCode::kOverflow);
  } catch (const Failure& f) {
    return f.location;
  }
  // Reached only if raise_failure returned; both helpers would then give 0 and the EXPECT_NE below
  // would fail.
  return 0;
}

std::uint32_t raise_elsewhere() {
  try {
    raise_failure(FailureCode::kOverflow);
  } catch (const Failure& f) {
    return f.location;
  }
  return 0;
}

TEST(FailureTest, LocationIsFixedPerCallSite) {
  EXPECT_EQ(raise_here(), raise_here());
  EXPECT_NE(raise_here(), raise_elsewhere());
  EXPECT_TRUE(std::regex_match(format_location(raise_here()),
                               std::regex("[0-9A-F]{4}:[0-9A-F]{4}")));
  // The high 16 bits come first, then the low 16, each padded to four digits: 0x00AB and 0x12CD.
  EXPECT_EQ(format_location(0x00AB12CDu), "00AB:12CD");
}

}  // namespace
}  // namespace unitlearn
