// The settings the learning engine reads, as the parameter file gives them.
#ifndef UNITLEARN_ENGINE_LEARNING_PARAMETERS_H_
#define UNITLEARN_ENGINE_LEARNING_PARAMETERS_H_

namespace unitlearn {

struct LearningParameters {
  float decay = 0;
  float interference = 0;
  float min_units = 0;
  float max_units = 0;
  float max_items = 0;
  float new_weight = 0;
  float match_bonus = 0;
  float repeat_bonus = 0;
  float threshold = 0;
};

}  // namespace unitlearn

#endif  // UNITLEARN_ENGINE_LEARNING_PARAMETERS_H_
