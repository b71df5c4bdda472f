// Cost of one learning step, and of the ordering alone, as the lexicon
// grows: neither may grow with the square of the lexicon's size.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "engine/engine.h"
#include "engine/lexicon_order.h"

namespace unitlearn {
namespace {

const char* const kSyllables[] = {"ba", "di", "fu", "go", "ka", "le", "mi", "no",
                                  "pu", "ra", "se", "ti", "vo", "wu", "xa", "ze"};

std::string random_unit(std::mt19937& random, int items) {
  std::string unit;
  for (int i = 0; i < items; ++i) {
    unit += kSyllables[random() % 16];
    unit += '/';
  }
  return unit;
}

// A lexicon of `size` units of one to four items, weights from 0.1 to 5.
Lexicon make_lexicon(int size) {
  std::mt19937 random(size);
  Lexicon lexicon;
  for (int i = 0; i < size; ++i) {
    lexicon.add_unit(random_unit(random, 1 + static_cast<int>(random() % 4)),
                     0.1f + static_cast<float>(random() % 50) / 10.0f);
  }
  order_lexicon(lexicon);
  return lexicon;
}

LearningParameters parameters() {
  LearningParameters p;
  p.decay = 0.02f;
  p.interference = 0.01f;
  p.min_units = 1;
  p.max_units = 3;
  p.max_items = 6;
  p.new_weight = 1;
  p.match_bonus = 0.5f;
  p.repeat_bonus = 0.5f;
  p.threshold = 1;
  return p;
}

void BM_Step(benchmark::State& state) {
  const Lexicon start = make_lexicon(static_cast<int>(state.range(0)));
  std::mt19937 random(7);
  std::string record = random_unit(random, 30) + "/";
  Engine engine;
  engine.parameters = parameters();
  engine.generator.seed = 12345;
  for (auto _ : state) {
    state.PauseTiming();
    engine.lexicon = start;
    engine.stream = StreamWindow();
    engine.stream.window = record;
    start_step(engine.stream);
    state.ResumeTiming();
    learn_step(engine);
    benchmark::DoNotOptimize(engine.lexicon.count);
  }
}
BENCHMARK(BM_Step)->Arg(100)->Arg(250)->Arg(500)->Arg(996);

void BM_Order(benchmark::State& state) {
  const Lexicon start = make_lexicon(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Lexicon lexicon = start;
    state.ResumeTiming();
    order_lexicon(lexicon);
    benchmark::DoNotOptimize(lexicon.count);
  }
}
BENCHMARK(BM_Order)->Arg(100)->Arg(250)->Arg(500)->Arg(996);

}  // namespace
}  // namespace unitlearn

BENCHMARK_MAIN();
