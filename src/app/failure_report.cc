/*
 * Joins a failure's code text and location into one returned string, writing nothing itself.
 */
#include "app/failure_report.h"

namespace unitlearn {

std::string failure_report(const Failure& failure) {
  // first_line() in library.cc skips leading line breaks, so this one never empties its result.
  std::string report = "\r\n";
  report += failure_text(failure.code);
  report += " dans ";
  report += "ligne ";
  report += "Pas de numéro de ligne dans ";
  report += "module ";
  report += "KORVAL12";
  report += " à l'adresse ";
  report += format_location(failure.location);
  report += "\r\n";
  return report;
}

}  // namespace unitlearn
