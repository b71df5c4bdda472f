/*
 * Turns a failing call site into a thrown Failure and supplies the words to report it.
 * raise_failure hashes the site with location_of and throws the code with that hash; whoever
 * catches it gets the message from failure_text and a printable place from format_location. The
 * functions share no mutable state, so they may be called in any order.
 */
#include "base/failure.h"

#include <cstdio>
#include <string_view>

namespace unitlearn {

const char* failure_text(FailureCode code) {
  // Every code has its case: the compiler warns of one without.
  switch (code) {
    case FailureCode::kIllegalCall: return "Appel de fonction interdit";
    case FailureCode::kOverflow: return "Dépassement de capacité";
    case FailureCode::kOutOfMemory: return "Mémoire insuffisante";
    case FailureCode::kSubscriptRange: return "Indice en dehors des limites";
    case FailureCode::kDivisionByZero: return "Division par zéro";
    case FailureCode::kTypeMismatch: return "Types incompatibles";
    case FailureCode::kBadFileNameOrNumber: return "Nom ou numéro de fichier incorrect";
    case FailureCode::kFileNotFound: return "Fichier non trouvé";
    case FailureCode::kBadFileMode: return "Mode d'accès au fichier incorrect";
    case FailureCode::kFileAlreadyOpen: return "Fichier déjà ouvert";
    case FailureCode::kDeviceIOError: return "Erreur d'entrée/sortie sur périphérique";
    case FailureCode::kDiskFull: return "Disque saturé";
    case FailureCode::kInputPastEnd: return "Entrée hors des limites du fichier";
    case FailureCode::kBadFileName: return "Nom de fichier incorrect";
    case FailureCode::kTooManyFiles: return "Trop de fichiers";
    case FailureCode::kDeviceUnavailable: return "Périphérique non disponible";
    case FailureCode::kPermissionDenied: return "Accès refusé";
    case FailureCode::kPathFileAccessError: return "Erreur de chemin d'accès/d'accès au fichier";
    case FailureCode::kPathNotFound: return "Chemin d'accès introuvable";
  }
  // Kept outside the switch because a default label would silence that warning.
  return "";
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
  // Zero padding keeps the width fixed: 0x2A gives "0000:002A", nine characters and the
  // terminator.
  std::snprintf(buffer, sizeof buffer, "%04X:%04X",
                static_cast<unsigned>(location >> 16),
                static_cast<unsigned>(location & 0xFFFFu));
  return buffer;
}

void raise_failure(FailureCode code, const std::source_location& where) {
  // The site is reduced to its hash here, so the Failure holds no reference to `where`.
  throw Failure{code, location_of(where)};
}

}  // namespace unitlearn
