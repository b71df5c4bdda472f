"""The fit benchmark, printed by `make bench`: 1,000 candidates x 30 subjects
on the design of Frank, Goldwater, Griffiths & Tenenbaum (2010), Cognition
117, Exp. 1 (8 sentence lengths, 240,000 runs), on every core.

The design is the battery's (examples/experiments/frank2010-exp1.toml):
six words, two each of 2, 3 and 4 syllables, over 18 syllables, a random
lexicon per participant; 600 word tokens in sentences of 1, 2, 3, 4, 6, 8,
12 or 24 words (one record a sentence); words against part-words (a word's
last syllables followed by another's first ones), every word against every
part-word, as the fit's fast evaluator tests them.

The target is made by the model (at decay 0.03, interference 0.02, tau 10,
with 30 other simulated participants): no human figure is used.  The search
is 1,000 Latin-hypercube candidates; the benchmark prints the time, the runs
per second, the peak memory and the best parameters beside the true ones.

    PYTHONPATH=python /usr/bin/python3 bench/fit_bench.py [--candidates N] [--jobs N]
        [--scheduler ADDRESS]
    PYTHONPATH=python /usr/bin/python3 bench/fit_bench.py --recovery

`--recovery` makes the README's recovery table instead: decay, interference
and tau at three true sets, each fitted from data of 30 other simulated
participants by 300 Latin-hypercube candidates and a Nelder-Mead refinement
from the best two (60 evaluations).
"""

import argparse
import resource
import sys
import time

from unitlearn import fit

LENGTHS = (1, 2, 3, 4, 6, 8, 12, 24)
TRUTH = {"decay": 0.03, "interference": 0.02, "tau": 10.0}


def design(subjects: int):
    from unitlearn import experiments
    return experiments.load("frank2010-exp1").study(subjects)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--candidates", type=int, default=1000)
    parser.add_argument("--subjects", type=int, default=30)
    parser.add_argument("--jobs", type=int, default=None)
    parser.add_argument("--scheduler", default=None)
    parser.add_argument("--recovery", action="store_true")
    args = parser.parse_args()
    client = None
    if args.scheduler:
        from distributed import Client
        client = Client(args.scheduler)
    evaluator = fit.ChoiceEvaluator(design(args.subjects), "softmax", 10.0)
    points = [fit.HumanPoint("Frank et al. (2010) Exp. 1", f"{n}-per-sentence",
                             "words_vs_part_words", 0.5) for n in LENGTHS]
    scaffold = fit.Fit(evaluator, fit.HumanTable(points), fit.SearchSettings(
        bounds={"decay": (0.005, 0.08), "interference": (0.0, 0.05), "tau": (1.0, 40.0)},
        samples=1))
    if args.recovery:
        return recovery(evaluator, scaffold, args)
    target = fit.recovery.data_table(scaffold, TRUTH, args.subjects, client=client)
    settings = fit.SearchSettings(bounds=scaffold.settings.bounds, samples=args.candidates,
                                  sampler="lhs", seed=1, method=None, batch=100)
    started = time.perf_counter()
    result = fit.Fit(evaluator, target, settings, name="frank2010-exp1").run(
        jobs=args.jobs, client=client)
    elapsed = time.perf_counter() - started
    runs = len(result.records) * args.subjects * len(LENGTHS)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    where = f"the cluster at {args.scheduler}" if client else f"{args.jobs or 'all'} thread(s)"
    best = ", ".join(f"{k} {v:.4g} (true {TRUTH[k]:g})" for k, v in result.best.params.items())
    print(f"fit benchmark: {len(result.records)} candidates x {args.subjects} subjects x "
          f"{len(LENGTHS)} conditions = {runs} runs on {where}: {elapsed:.1f} s "
          f"({runs / elapsed:.0f} runs/s), peak memory {peak:.0f} MB (target: 240,000 runs "
          f"in <= 300 s, <= 2048 MB)")
    print(f"fit benchmark: best candidate {result.best.candidate}: {best}; "
          f"loss {result.best.loss:.4g}")
    if client is not None:
        client.close()
    return 0


TRUTHS = [{"decay": 0.02, "interference": 0.01, "tau": 5.0},
          {"decay": 0.03, "interference": 0.02, "tau": 10.0},
          {"decay": 0.05, "interference": 0.04, "tau": 20.0}]


def recovery(evaluator, scaffold, args) -> int:
    settings = fit.SearchSettings(bounds=scaffold.settings.bounds, samples=300, sampler="lhs",
                                  seed=1, method="nelder-mead", starts=2, budget=60, batch=100)
    started = time.perf_counter()
    table = fit.recover(fit.Fit(evaluator, scaffold.human, settings, name="recovery"), TRUTHS,
                        subjects=args.subjects, jobs=args.jobs)
    print(f"recovery on the Frank et al. (2010) Exp. 1 design, {args.subjects} participants "
          f"a data set, in {time.perf_counter() - started:.1f} s:")
    print(fit.report.recovery_markdown(table))
    return 0


if __name__ == "__main__":
    sys.exit(main())
