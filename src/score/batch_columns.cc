/*
 * Lays out a batch of scored runs as tables of columns. One function builds each table by walking
 * the runs in the order given, pushing one value per column for each row so that the columns stay
 * equally long, and moving the finished vectors into the table. Repeated texts pass through a
 * builder that stores each distinct one once, and blocks of scores are flattened column after
 * column. The run numbers passed in run parallel to the runs, and tables with several rows a run
 * repeat the number on each row.
 */
#include "score/batch_columns.h"

#include <string_view>
#include <unordered_map>

namespace unitlearn {

namespace {

// Texts as a TextColumn, each distinct one kept once.
class TextColumnBuilder {
 public:
  // The place offered is the size of `distinct` before the insertion, so a new text gets the next
  // free one and a known text keeps its own: adding "a", "b", "a" gives distinct a, b and index 0,
  // 1, 0. The map's keys view the caller's text, not the copies in `distinct`, which may move as
  // that vector grows.
  void add(std::string_view text) {
    auto [at, added] = place_.try_emplace(text, static_cast<std::uint32_t>(column_.distinct.size()));
    if (added) column_.distinct.emplace_back(text);
    column_.index.push_back(at->second);
  }
  // The views added must live until this call.
  TextColumn take() {
    // The views are dropped here, so the map holds none that could outlive the runs' texts.
    place_.clear();
    return std::move(column_);
  }

 private:
  std::unordered_map<std::string_view, std::uint32_t> place_;
  TextColumn column_;
};

using Ints = std::vector<std::int64_t>;
using Floats = std::vector<double>;

// One row a run, in batch order. This table carries no run number, so a row is matched to its run
// by position alone.
BatchTable runs_table(const std::vector<RunScores>& runs) {
  Ints status, lexicon_size, steps;
  std::vector<bool> complete;
  TextColumnBuilder failure, sha;
  for (const RunScores& r : runs) {
    status.push_back(r.status);
    // A run with status 0 adds an empty text whatever its report holds, so all such runs share one
    // distinct entry.
    failure.add(r.status != 0 ? std::string_view(r.report) : std::string_view());
    complete.push_back(r.complete);
    lexicon_size.push_back(static_cast<std::int64_t>(r.lexicon.units.size()));
    steps.push_back(static_cast<std::int64_t>(r.steps));
    sha.add(r.result_sha256);
  }
  BatchTable t{"runs", {}};
  t.columns.push_back({"status", std::move(status)});
  t.columns.push_back({"failure", failure.take()});
  t.columns.push_back({"complete", std::move(complete)});
  t.columns.push_back({"lexicon_size", std::move(lexicon_size)});
  t.columns.push_back({"steps", std::move(steps)});
  t.columns.push_back({"result_sha256", sha.take()});
  return t;
}

// One row a unit, so a run with an empty lexicon adds none. Each run must have at least as many
// weights as units, since both are read at the same place.
BatchTable lexicons_table(const std::vector<RunScores>& runs, const Ints& numbers) {
  Ints run, rank;
  Floats weight;
  TextColumnBuilder unit;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const FinalLexicon& lexicon = runs[i].lexicon;
    for (std::size_t k = 0; k < lexicon.units.size(); ++k) {
      run.push_back(numbers[i]);
      // Rank is the unit's place in the lexicon counted from 1, which leaves 0 free for the items
      // table's absent units.
      rank.push_back(static_cast<std::int64_t>(k + 1));
      unit.add(lexicon.units[k]);
      weight.push_back(static_cast<double>(lexicon.weights[k]));
    }
  }
  BatchTable t{"lexicons", {}};
  t.columns.push_back({"run", std::move(run)});
  t.columns.push_back({"rank", std::move(rank)});
  t.columns.push_back({"unit", unit.take()});
  t.columns.push_back({"weight", std::move(weight)});
  return t;
}

// The target and kind columns are the caller's: ten values a target, in
// the order of the run's targets.
BatchTable curves_table(const std::vector<RunScores>& runs, const Ints& numbers) {
  Ints run, tenth;
  Floats value;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::vector<double>& curves = runs[i].curves;
    for (std::size_t k = 0; k < curves.size(); ++k) {
      run.push_back(numbers[i]);
      // Places 0 to 9 give tenths 1 to 10, and place 10 starts the next target at 1 again.
      tenth.push_back(static_cast<std::int64_t>(k % 10 + 1));
    }
    // Appended whole, in the order the loop above numbered them, so value and tenth line up.
    value.insert(value.end(), curves.begin(), curves.end());
  }
  BatchTable t{"curves", {}};
  t.columns.push_back({"run", std::move(run)});
  t.columns.push_back({"tenth", std::move(tenth)});
  t.columns.push_back({"value", std::move(value)});
  return t;
}

// Kind and unit are the caller's (the gold units in order, for every run);
// rank 0: not in the final lexicon.
BatchTable items_table(const std::vector<RunScores>& runs, const Ints& numbers) {
  Ints run, rank;
  Floats weight;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (const Place& p : runs[i].items) {
      run.push_back(numbers[i]);
      rank.push_back(p.rank);
      weight.push_back(p.weight);
    }
  }
  BatchTable t{"items", {}};
  t.columns.push_back({"run", std::move(run)});
  t.columns.push_back({"rank", std::move(rank)});
  t.columns.push_back({"weight", std::move(weight)});
  return t;
}

BatchTable scores_table(const std::vector<RunScores>& runs, const Ints& numbers) {
  // Sized in full beforehand because the values are written by index, not pushed: each run fills
  // one place in every column.
  FloatBlock scores{kRunScores, Floats(kRunScores * runs.size())};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t c = 0; c < kRunScores; ++c) {
      // The column is the outer stride: with 3 runs, score 1 of run 2 goes to 1 * 3 + 2 = 5.
      scores.values[c * runs.size() + i] = runs[i].scores[c];
    }
  }
  BatchTable t{"scores", {}};
  t.columns.push_back({"run", numbers});
  t.columns.push_back({"scores", std::move(scores)});
  return t;
}

BatchTable segmentation_table(const std::vector<RunScores>& runs, const Ints& numbers) {
  Ints run, tenth;
  std::size_t rows = 0;
  // The rows of all runs are counted first, since column c starts at c * rows and no score can be
  // placed before that total is known.
  for (const RunScores& r : runs) rows += r.tenths.size();
  FloatBlock scores{kSegmentationScores, Floats(kSegmentationScores * rows)};
  std::size_t row = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (const TenthScores& t : runs[i].tenths) {
      run.push_back(numbers[i]);
      tenth.push_back(t.tenth);
      for (std::size_t c = 0; c < kSegmentationScores; ++c) {
        scores.values[c * rows + row] = t.scores[c];
      }
      // Counts on across runs without a reset, so it stays equal to the place the pushes above
      // gave this row in `run` and `tenth`.
      ++row;
    }
  }
  BatchTable t{"segmentation", {}};
  t.columns.push_back({"run", std::move(run)});
  t.columns.push_back({"tenth", std::move(tenth)});
  t.columns.push_back({"scores", std::move(scores)});
  return t;
}

}  // namespace

BatchColumns batch_columns(const std::vector<RunScores>& runs, const Ints& run_numbers) {
  BatchColumns out;
  for (const RunScores& r : runs) out.needs_reference = out.needs_reference || r.needs_reference;
  // One such run holds back the tables of the whole batch, before any is built.
  if (out.needs_reference) return out;
  out.tables.push_back(runs_table(runs));
  out.tables.push_back(lexicons_table(runs, run_numbers));
  out.tables.push_back(curves_table(runs, run_numbers));
  out.tables.push_back(items_table(runs, run_numbers));
  out.tables.push_back(scores_table(runs, run_numbers));
  out.tables.push_back(segmentation_table(runs, run_numbers));
  return out;
}

}  // namespace unitlearn
