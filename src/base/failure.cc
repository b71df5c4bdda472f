#include "base/failure.h"

#include <cstdio>
#include <string_view>

namespace unitlearn {

const char* failure_text(FailureCode code) {
  switch (static_cast<int>(code)) {
    case 5: return "Appel de fonction interdit";
    case 6: return "Dépassement de capacité";
    case 7: return "Mémoire insuffisante";
    case 9: return "Indice en dehors des limites";
    case 10: return "Cette définition existe déjà";
    case 11: return "Division par zéro";
    case 13: return "Types incompatibles";
    case 14: return "Espace pour chaînes saturé";
    case 16: return "Formule de chaîne trop complexe";
    case 24: return "Délai d'attente du périphérique écoulé";
    case 25: return "Défaillance du périphérique";
    case 27: return "Attente papier";
    case 52: return "Nom ou numéro de fichier incorrect";
    case 53: return "Fichier non trouvé";
    case 54: return "Mode d'accès au fichier incorrect";
    case 55: return "Fichier déjà ouvert";
    case 57: return "Erreur d'entrée/sortie sur périphérique";
    case 61: return "Disque saturé";
    case 62: return "Entrée hors des limites du fichier";
    case 64: return "Nom de fichier incorrect";
    case 67: return "Trop de fichiers";
    case 68: return "Périphérique non disponible";
    case 70: return "Accès refusé";
    case 71: return "Disque non prêt";
    case 72: return "Disque défectueux";
    case 75: return "Erreur de chemin d'accès/d'accès au fichier";
    case 76: return "Chemin d'accès introuvable";
    default: return "";
  }
}

std::uint32_t location_of(const std::source_location& where) {
  // FNV-1a over the file's base name and the line: independent of the
  // directory the program was built in, fixed for a given call site.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (char c : file) mix(static_cast<unsigned char>(c));
  std::uint32_t line = where.line();
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(line >> (8 * i)));
  return hash;
}

std::string format_location(std::uint32_t location) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X",
                static_cast<unsigned>(location >> 16),
                static_cast<unsigned>(location & 0xFFFFu));
  return buffer;
}

void raise_failure(FailureCode code, const std::source_location& where) {
  throw Failure{code, location_of(where)};
}

}  // namespace unitlearn
