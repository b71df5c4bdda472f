// The report a failure writes to standard output.
#ifndef UNITLEARN_APP_FAILURE_REPORT_H_
#define UNITLEARN_APP_FAILURE_REPORT_H_

#include <string>

#include "base/failure.h"

namespace unitlearn {

// Line break (CR LF), the code's text, " dans ", "ligne ", "Pas de numéro de
// ligne dans ", "module ", "KORVAL12", " à l'adresse ", the location, line
// break.  UTF-8.
std::string failure_report(const Failure& failure);

inline constexpr const char* kBreakText = "*Rupture*";
inline constexpr const char* kExitPrompt = "Appuyez sur une touche pour retourner au système";

// The exit status of a run ended by a break.
inline constexpr int kBreakExitStatus = 130;

}  // namespace unitlearn

#endif  // UNITLEARN_APP_FAILURE_REPORT_H_
