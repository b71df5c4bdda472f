"""What a fit asks of the model: candidate parameters in, predictions per
human point out.

An evaluator has

- `parameters`: the names a candidate may set (numeric `Params` fields and
  `tau`, the choice rule's temperature);
- `predict(candidates, points, jobs=None, client=None)`: for each candidate
  (a mapping name -> value) a `Prediction`, the model's mean and standard
  error across simulated subjects for each point;
- `subjects`: the simulated participants per condition;
- `with_subjects(subjects, first_seed=None)`: the same design with other
  simulated participants (by default those whose seeds follow its own:
  parameter recovery makes its data with them);
- `describe()`: what the manifest records.

Common random numbers: every candidate is run with the same subjects (the
same seeds, by the study's seed rule) over the same streams, and the test is
the mean choice probability (not a sampled choice), so a prediction is a
deterministic function of the parameters.

`ChoiceEvaluator` (the fast form; `unitlearn.fit.battery` runs an
experiment's own test phase instead) is made from a `Study`: each run's
final lexicon gives the
familiarity of every test item (its weight; 0 when it is not there), a
human point's test is words against part-words (`words_vs_part_words`) or
against nonwords (`words_vs_nonwords`) of its condition, every word against
every foil, and a subject's value is the proportion correct: the mean over
those trials of P(the word is chosen) under the `luce` rule or `softmax`
with the temperature tau (see `unitlearn.baselines.choose`).  A condition
whose subjects each hear a stream of their own (`for_subject`) is run and
tested subject by subject, on that subject's stream and test items.

A task is one candidate on one condition (or one group of its subjects who
hear the same stream): all its runs in one call of the library, without the
interpreter lock, which hands back only the final weights of the test items.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import math
import numbers
import os
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

import numpy as np

from .. import baselines

TESTS = {"words_vs_part_words": "part_words", "words_vs_nonwords": "nonwords"}
FITTABLE = ("decay", "interference", "min_units", "max_units", "max_items", "new_weight",
            "match_bonus", "repeat_bonus", "threshold")
TEMPERATURE = "tau"
# Counts: the search gives them whole numbers (a percept's units and a
# unit's items are counted: a value between two whole numbers means nothing
# to the model).
WHOLE = ("min_units", "max_units", "max_items")
# A count's limits where the model has them, and why: max_items picks slots
# of the scan's tables, which run from 1 to 10, and any other value stops
# every run (status 9).  min_units and max_units have none: sizes below 1
# and min_units above max_units run (`unitlearn.check` says what they do).
LIMITS = {"max_items": (1, 10, "the scan for a unit has slots 1 to 10: a value past them "
                               "stops every run")}


@dataclass(frozen=True)
class Prediction:
    mean: np.ndarray
    se: np.ndarray
    subjects: int
    # Runs of the candidate that did not end normally, and the first one's
    # status: its points are then NaN (the candidate ranks last).
    failed: int = 0
    status: int = 0


def _counted(name: str) -> str:
    if name in LIMITS:
        low, high, why = LIMITS[name]
        return f"{name} is a whole number from {low} to {high} ({why})"
    return f"{name} is a count, searched on whole numbers"


def check_search(settings) -> None:
    """Refuses, before anything runs, a search (`SearchSettings`) that would
    give a count a value the model cannot take: bounds reaching past
    LIMITS, or a grid value (taken as it is) outside them or not whole for
    a parameter searched on whole numbers (`settings.whole`)."""
    for name, (low, high) in settings.bounds.items():
        if name in LIMITS:
            least, most, _ = LIMITS[name]
            if low < least or high > most:
                side = f"below {least}" if low < least else f"above {most}"
                raise ValueError(f"bounds of {name}: [{low:g}, {high:g}] reach {side}; "
                                 f"{_counted(name)}")
    for name, values in (settings.grid or {}).items():
        for value in values:
            check_value(name, value, name in settings.whole, f"grid of {name}")


def check_value(name: str, value, whole: bool, where: str) -> None:
    """Refuses a value given as it is (a grid's, a recovery's truth) that is
    no number, not whole when `whole`, or past the LIMITS of `name`."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise ValueError(f"{where}: {value!r} is not a number")
    if whole and not float(value).is_integer():
        raise ValueError(f"{where}: {value:g} is not a whole number; {_counted(name)}")
    if name in LIMITS and not LIMITS[name][0] <= value <= LIMITS[name][1]:
        raise ValueError(f"{where}: {value:g} is outside {LIMITS[name][0]} to "
                         f"{LIMITS[name][1]}; {_counted(name)}")


def _unitlearn():
    import unitlearn
    return unitlearn


def _spliced(prm: bytes, seeds: Sequence[int]) -> list[bytes]:
    """`prm` with each seed in its third line (the data file's name and the
    report mode before it hold no line end)."""
    number_text = _unitlearn().params.number_text
    at = prm.index(b"\r\n", prm.index(b"\r\n") + 2) + 2
    head, tail = prm[:at], prm[prm.index(b"\r\n", at) + 2:]
    return [head + number_text(s).encode() + b"\r\n" + tail for s in seeds]


def _proportions(parameter_files: list[bytes], stream: bytes, units: list[bytes],
                 words: int, foils: tuple[tuple[int, int], ...], rule: str,
                 tau: float) -> tuple[np.ndarray, int, int]:
    """The runs of one candidate on one condition: per test (rows) and
    subject (columns), the proportion correct; NaN for a subject whose run
    did not end normally (a candidate's parameters may make runs fail, say
    by overflow: it is then no fit, not the end of the search).  With the
    number of such runs and the first one's status.  Runs wherever it is
    called."""
    native = _unitlearn()._native
    statuses, weights = native.final_weights(parameter_files, "stream.txt", stream, units)
    w = np.array(weights, dtype=float).reshape(len(parameter_files), len(units))
    out = np.empty((len(foils), len(parameter_files)))
    for row, (a, b) in enumerate(foils):
        p = baselines.choose(w[:, :words, None], w[:, None, a:b], rule, tau)
        out[row] = p.reshape(len(parameter_files), -1).mean(axis=1)
    failed = [k for k, s in enumerate(statuses) if s != 0]
    if not failed:
        return out, 0, 0
    out[:, failed] = np.nan
    return out, len(failed), statuses[failed[0]]


def _remote(tasks: list, *streams: bytes) -> list:
    # On a Dask worker: the tasks of a batch, their streams scattered once.
    return [_proportions(task[0], stream, *task[1:]) for task, stream in zip(tasks, streams)]


# Runs per Dask task at least: a task per subject's stream would have the
# scheduler's overhead (about a millisecond a task) outweigh the runs.
DASK_RUNS_PER_TASK = 240


class ChoiceEvaluator:
    """A stand-in test phase on a Study's design (see the module's notes)."""

    def __init__(self, study, rule: str = "luce", tau: float = 1.0):
        if rule not in baselines.RULES:
            raise ValueError(f"rule is one of {', '.join(baselines.RULES)}, not {rule!r}")
        self.study, self.rule, self.tau = study, rule, float(tau)
        self.parameters = (*FITTABLE, TEMPERATURE) if rule == "softmax" else FITTABLE

    @property
    def subjects(self) -> int:
        return self.study.subjects

    def with_subjects(self, subjects: int, first_seed: int | None = None) -> "ChoiceEvaluator":
        from ..study import Study
        s = self.study
        if first_seed is None:
            # The subjects after this design's own: other simulated people.
            first_seed = s.first_seed + s.subjects * s.seed_step
        other = Study(s.conditions, s.params, {}, subjects, first_seed=first_seed,
                      seed_step=s.seed_step, name=s.name)
        return ChoiceEvaluator(other, self.rule, self.tau)

    def describe(self) -> dict:
        s = self.study
        manifest = s.manifest()
        return {"kind": "choice from final weights", "rule": self.rule, "tau": self.tau,
                "subjects": s.subjects, "seed_rule": manifest["seed_rule"],
                "params": manifest["params"], "conditions": manifest["conditions"]}

    def check(self, candidate: Mapping[str, float]) -> None:
        unknown = set(candidate) - set(self.parameters)
        if unknown:
            extra = "" if self.rule == "softmax" else \
                " (tau is fitted only under the softmax rule)"
            raise ValueError(f"cannot fit {sorted(unknown)}: the parameters are "
                             f"{', '.join(self.parameters)}{extra}")

    def _layout(self, points):
        """Per condition used: its tests, its points (index, test row) and its
        groups of subjects who hear the same stream and are tested on the
        same items (all of them, unless each subject hears a stream of their
        own): (subjects, stream, units to weigh, words, slices per test)."""
        layout: dict[str, dict] = {}
        for k, point in enumerate(points):
            if point.test not in TESTS:
                raise ValueError(f"{point.label}: the test is one of {', '.join(TESTS)}")
            try:
                condition = self.study.condition(point.condition)
            except StopIteration:
                raise ValueError(f"{point.label}: no condition {point.condition!r} in the "
                                 f"design ({', '.join(c.name for c in self.study.conditions)})"
                                 ) from None
            entry = layout.setdefault(condition.name, {"condition": condition, "points": [],
                                                       "tests": []})
            if point.test not in entry["tests"]:
                entry["tests"].append(point.test)
            entry["points"].append((k, entry["tests"].index(point.test)))
        for entry in layout.values():
            c, groups = entry["condition"], []
            for n in range(1, self.study.subjects + 1):
                heard = c.for_subject(n) if hasattr(c, "for_subject") else c
                units, slices = list(heard.words), []
                for test in entry["tests"]:
                    foils = list(getattr(heard, TESTS[test]))
                    if not foils or not heard.words:
                        raise ValueError(f"{c.name} / {test}: the condition has no "
                                         f"{'words' if not heard.words else TESTS[test]}")
                    slices.append((len(units), len(units) + len(foils)))
                    units += foils
                key = (heard.stream, tuple(units), tuple(slices))
                if groups and groups[-1]["key"] == key:
                    groups[-1]["subjects"].append(n)
                else:
                    groups.append({"key": key, "subjects": [n], "stream": heard.stream,
                                   "units": [u.encode("utf-8", "surrogateescape")
                                             for u in units],
                                   "words": len(heard.words), "slices": tuple(slices)})
            entry["groups"] = groups
        return layout

    def _template(self, candidate: Mapping[str, float]):
        """A candidate's parameter file as lines, with the places of the seed
        and of the stream length: the files of its runs differ only there."""
        params = {k: v for k, v in candidate.items() if k != TEMPERATURE}
        base = dataclasses.replace(self.study.params, **params, data_file="stream.txt",
                                   report_mode=2, targets=())
        if base.stream_length is not None:
            return base.to_prm().split(b"\r\n"), None
        # The one line that differs between two stream lengths is its line.
        one = dataclasses.replace(base, stream_length=1).to_prm().split(b"\r\n")
        two = dataclasses.replace(base, stream_length=2).to_prm().split(b"\r\n")
        return one, next(k for k, (a, b) in enumerate(zip(one, two)) if a != b)

    def _files(self, template, stream: bytes, subjects: Sequence[int]) -> list[bytes]:
        number_text = _unitlearn().params.number_text
        lines, length_at = template
        lines = list(lines)
        if length_at is not None:
            lines[length_at] = number_text(len(stream)).encode()
        return _spliced(b"\r\n".join(lines), [self.study.seed_of(n) for n in subjects])

    def predict(self, candidates: Sequence[Mapping[str, float]], points, *, jobs=None,
                client=None) -> list[Prediction]:
        for candidate in candidates:
            self.check(candidate)
        # The layout depends on the points alone: made once for all batches.
        point_keys = tuple(p.key for p in points)
        if getattr(self, "_layout_of", (None,))[0] != point_keys:
            self._layout_of = (point_keys, self._layout(points))
        layout = self._layout_of[1]
        tasks, streams, keys = [], [], []
        for c_index, candidate in enumerate(candidates):
            tau = float(candidate.get(TEMPERATURE, self.tau))
            template = self._template(candidate)
            for name, entry in layout.items():
                for g, group in enumerate(entry["groups"]):
                    tasks.append((self._files(template, group["stream"], group["subjects"]),
                                  group["units"], group["words"], group["slices"], self.rule,
                                  tau))
                    streams.append(group["stream"])
                    keys.append((c_index, name, g))
        if client is not None:
            from ..study import runners

            batches, runs = [[]], 0
            for k, task in enumerate(tasks):
                if runs >= DASK_RUNS_PER_TASK:
                    batches.append([])
                    runs = 0
                batches[-1].append(k)
                runs += len(task[0])
            # A lost cluster ends the fit as it ends a study: the candidates
            # written so far are kept for --resume.
            with runners.cluster_losses(client, "the candidates finished"):
                shared: dict[bytes, object] = {}
                for stream in streams:
                    if stream not in shared:
                        shared[stream] = client.scatter(stream, broadcast=True, hash=False)
                futures = [client.submit(_remote, [tasks[k] for k in batch],
                                         *[shared[streams[k]] for k in batch], pure=False)
                           for batch in batches]
                results = [r for part in client.gather(futures) for r in part]
        else:
            workers = jobs or os.cpu_count() or 1
            if workers == 1:
                results = [_proportions(t[0], s, *t[1:]) for t, s in zip(tasks, streams)]
            else:
                with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
                    results = list(pool.map(lambda ts: _proportions(ts[0][0], ts[1], *ts[0][1:]),
                                            zip(tasks, streams)))
        by_key = dict(zip(keys, results))
        out = []
        for c_index in range(len(candidates)):
            mean, se = np.empty(len(points)), np.empty(len(points))
            failed, status = 0, 0
            for name, entry in layout.items():
                parts = [by_key[(c_index, name, g)] for g in range(len(entry["groups"]))]
                for _, count, first in parts:
                    if count and not failed:
                        status = first
                    failed += count
                # Every subject's values, in subject order.
                values = np.concatenate([values for values, _, _ in parts], axis=1)
                for k, row in entry["points"]:
                    mean[k], se[k] = _mean_se(values[row])
            out.append(Prediction(mean, se, self.study.subjects, failed, status))
        return out


def _mean_se(values: np.ndarray) -> tuple[float, float]:
    """Mean and standard error (sample SD over root n; 0 for one value),
    added in a fixed order."""
    n = len(values)
    mean = math.fsum(values.tolist()) / n
    if n < 2:
        return mean, 0.0
    var = math.fsum(((values - mean) ** 2).tolist()) / (n - 1)
    return mean, math.sqrt(var / n)
