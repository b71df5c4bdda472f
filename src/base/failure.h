// Failure codes and the one way a run fails.
//
// Every operation either succeeds or calls raise_failure(), which throws a
// Failure carrying the code and the place that raised it.  Nothing returns an
// error upward: the single handler at the top of the program writes the
// report, closes the files and ends the run.
#ifndef UNITLEARN_BASE_FAILURE_H_
#define UNITLEARN_BASE_FAILURE_H_

#include <cstdint>
#include <source_location>
#include <string>

namespace unitlearn {

// The codes that the system raises; the value is the code's number.
enum class FailureCode : std::uint8_t {
  kIllegalCall = 5,          // "Appel de fonction interdit"
  kOverflow = 6,             // "Dépassement de capacité"
  kOutOfMemory = 7,          // "Mémoire insuffisante"
  kSubscriptRange = 9,       // "Indice en dehors des limites"
  kDivisionByZero = 11,      // "Division par zéro"
  kTypeMismatch = 13,        // "Types incompatibles"
  kBadFileNameOrNumber = 52, // "Nom ou numéro de fichier incorrect"
  kFileNotFound = 53,        // "Fichier non trouvé"
  kBadFileMode = 54,         // "Mode d'accès au fichier incorrect"
  kFileAlreadyOpen = 55,     // "Fichier déjà ouvert"
  kDeviceIOError = 57,       // "Erreur d'entrée/sortie sur périphérique"
  kDiskFull = 61,            // "Disque saturé"
  kInputPastEnd = 62,        // "Entrée hors des limites du fichier"
  kBadFileName = 64,         // "Nom de fichier incorrect"
  kTooManyFiles = 67,        // "Trop de fichiers"
  kDeviceUnavailable = 68,   // "Périphérique non disponible"
  kPermissionDenied = 70,    // "Accès refusé"
  kPathFileAccessError = 75, // "Erreur de chemin d'accès/d'accès au fichier"
  kPathNotFound = 76,        // "Chemin d'accès introuvable"
};

// The fixed French text of a code (UTF-8); "" for a value that is no code.
const char* failure_text(FailureCode code);

// What raise_failure throws.  `location` identifies the raising call site:
// the same site gives the same value in every run of the same build.
struct Failure {
  FailureCode code;
  std::uint32_t location;
};

// Derives the location value of a call site.
std::uint32_t location_of(const std::source_location& where);

// "XXXX:XXXX": the location as two groups of four upper-case hex digits.
std::string format_location(std::uint32_t location);

[[noreturn]] void raise_failure(
    FailureCode code,
    const std::source_location& where = std::source_location::current());

}  // namespace unitlearn

#endif  // UNITLEARN_BASE_FAILURE_H_
