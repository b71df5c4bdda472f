// Precision, recall and F-score of a count of hits: the arithmetic every
// score shares, in the order the Python package's evaluate module writes it,
// so that both give the same doubles.
#ifndef UNITLEARN_SCORE_RATIOS_H_
#define UNITLEARN_SCORE_RATIOS_H_

namespace unitlearn {

struct Ratios {
  double precision = 0;
  double recall = 0;
  double f = 0;
};

// `selected` guesses of which `hits` are among `relevant` gold ones.  A
// ratio with nothing to count is 0, and so is F when both are 0.
inline Ratios ratios(long hits, long selected, long relevant) {
  Ratios r;
  r.precision = selected != 0 ? static_cast<double>(hits) / static_cast<double>(selected) : 0.0;
  r.recall = relevant != 0 ? static_cast<double>(hits) / static_cast<double>(relevant) : 0.0;
  double sum = r.precision + r.recall;
  r.f = sum != 0 ? 2 * r.precision * r.recall / sum : 0.0;
  return r;
}

}  // namespace unitlearn

#endif  // UNITLEARN_SCORE_RATIOS_H_
