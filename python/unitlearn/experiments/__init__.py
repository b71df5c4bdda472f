"""The battery of classic experiments, run as people were tested and set
beside their human results.

Each experiment is a study file under examples/experiments/ (the design as
published, `[[test]]` tables for its test phase) with a `[[human]]` table:
the human result (claim, measure, value or direction, n where known,
source, approximate) and the model measure it is compared with:

- `compare = "chance"`: a test's `score` (proportion_correct against 0.5, or
  the infant discrimination score against 0) across subjects;
- `compare = "tests"`: the difference of two tests' scores, per subject;
- `compare = "trend"`: the slope of the score over the conditions' `level`
  (on a log scale with `scale = "log"`);
- `compare = "tenths"`: the words' learning curves minus their sub-units',
  at the `late` tenth minus at the `early` one, per subject.

`expect` ("positive" or "negative") is the sign the model's effect has when
it goes the human way.  The verdict: "same direction" when the effect has
that sign with p < 0.05, "opposite" when the other, else "no reliable
effect".

    from unitlearn import experiments
    experiments.names()                               # the battery
    e = experiments.load("saffran1996-exp1")          # or a path to a file
    points = experiments.run("saffran1996-exp1", subjects=30,
                             params={"decay": 0.02})  # model-vs-human rows
    points = experiments.run("saffran1996-adults", rule="softmax", tau=2.0)
    points = experiments.run_all(subjects=30, out="experiments-run")

`run` returns a DataFrame, one row per human result: experiment, claim,
measure, human (the value or direction as published), approximate, n,
source, model (what was measured), mean, se, t, p, d, verdict, expect,
runs.
"""

from __future__ import annotations

from . import report
from .battery import Experiment, battery_directory, load, names, run, run_all
from .compare import ALPHA, points

__all__ = ["ALPHA", "Experiment", "report", "battery_directory", "load", "names", "points", "run",
           "run_all"]
