"""Fits on the battery of classic experiments (`unitlearn.experiments`).

`ExperimentEvaluator` runs an experiment's own study (its design, streams
per subject, its [[test]] tables and test phase) at each candidate, and
takes the model's side of each human result as the battery's report does
(`experiments.compare.effect`): the mean and SE across subjects.  A human
result with a value (a proportion correct, say) is a point to fit; one
with a direction only is reported, not fitted.  A candidate's `tau` becomes
the test phase's temperature, under the softmax rule.

`battery_fits(selected, ...)`: the best-fit parameters per experiment that
has a value to fit, and across all of them (their points in one loss), by
the search `BATTERY_SEARCH`.
"""

from __future__ import annotations

import copy
from collections.abc import Mapping, Sequence

import numpy as np
import pandas as pd

from .core import Fit
from .evaluator import FITTABLE, TEMPERATURE, Prediction
from .human import HumanPoint, HumanTable
from .search import SearchSettings

# The search of `--fit`: decay and interference within these bounds, 16
# Latin-hypercube candidates, then 16 Nelder-Mead evaluations from the best.
BATTERY_BOUNDS = {"decay": (0.002, 0.08), "interference": (0.0, 0.05)}
BATTERY_SEARCH = {"samples": 16, "sampler": "lhs", "seed": 1, "method": "nelder-mead",
                  "starts": 1, "budget": 16, "batch": 16}
NOTE = ("Decay (0.002 to 0.08) and interference (0 to 0.05) fitted to the human results "
        "that have a value (squared error; weighted by 1/SE^2 where every point has an SE): "
        "16 Latin-hypercube candidates, then 16 Nelder-Mead evaluations from the best, the "
        "same subjects for every candidate.")


def _key(row: Mapping) -> tuple[str, str]:
    """A human result's (condition, test) as a point's: its condition or
    "all", and its test (or the tests it compares, or its claim)."""
    test = row.get("test") or " - ".join(row.get("tests", ())) or row["claim"]
    return row.get("condition", "all"), test


def human_table(experiments: Sequence) -> HumanTable:
    """The valued human results of `experiments` as points to fit."""
    points = []
    for e in experiments:
        for row in e.human:
            condition, test = _key(row)
            value = row.get("value")
            points.append(HumanPoint(e.name, condition, test,
                                     None if value is None else float(value), row.get("se"),
                                     row.get("n"), row["source"],
                                     bool(row.get("approximate", False))))
    return HumanTable(points)


class ExperimentEvaluator:
    def __init__(self, experiments: Sequence, subjects: int | None = None,
                 first_seed: int | None = None):
        self.experiments = {e.name: e for e in experiments}
        self._subjects, self._first_seed = subjects, first_seed
        self.parameters = (*FITTABLE, TEMPERATURE)

    @property
    def subjects(self) -> int:
        if self._subjects is not None:
            return self._subjects
        return max(int(e.config.get("study", {}).get("subjects", 1))
                   for e in self.experiments.values())

    def with_subjects(self, subjects: int, first_seed: int | None = None):
        if first_seed is None:
            # The subjects after this design's own (seeds 1, 2, ... by default).
            first_seed = 1 + self.subjects
        return ExperimentEvaluator(list(self.experiments.values()), subjects, first_seed)

    def describe(self) -> dict:
        return {"kind": "battery experiments", "experiments": {
            name: str(e.path) for name, e in self.experiments.items()},
            "subjects": self._subjects, "first_seed": self._first_seed}

    def check(self, candidate: Mapping[str, float]) -> None:
        unknown = set(candidate) - set(self.parameters)
        if unknown:
            raise ValueError(f"cannot fit {sorted(unknown)}: the parameters are "
                             f"{', '.join(self.parameters)}")

    def study(self, name: str, candidate: Mapping[str, float]):
        from .. import study as study_module

        e = self.experiments[name]
        config = copy.deepcopy(e.config)
        head = config.setdefault("study", {})
        if self._subjects is not None:
            head["subjects"] = self._subjects
        if self._first_seed is not None:
            head["first_seed"] = self._first_seed
        config.setdefault("params", {}).update(
            {k: v for k, v in candidate.items() if k != TEMPERATURE})
        if TEMPERATURE in candidate:
            config["test_phase"] = {"rule": "softmax", "tau": float(candidate[TEMPERATURE])}
        return study_module.from_config(config, e.path.parent, where=str(e.path))

    def predict(self, candidates, points, *, jobs=None, client=None) -> list[Prediction]:
        from ..experiments import compare

        wanted = sorted({p.experiment for p in points})
        out = []
        for candidate in candidates:
            self.check(candidate)
            effects = {}
            for name in wanted:
                study = self.study(name, candidate)
                study.run(jobs, client=client, progress=False)
                for row in self.experiments[name].human:
                    _, stats = compare.effect(study, row)
                    effects[(name, *_key(row))] = stats
            mean = np.array([effects[p.key]["mean"] for p in points], dtype=float)
            se = np.array([effects[p.key]["se"] for p in points], dtype=float)
            out.append(Prediction(mean, se, self.subjects))
        return out


def battery_fits(experiments: Sequence, subjects: int | None = None, jobs=None,
                 client=None) -> pd.DataFrame:
    """Rows: scope (an experiment's name, or "all"), points (the human
    values the fit used), candidates, the best parameters, loss, rmse.
    Experiments without a value to fit are left out (a row says so); with
    one experiment only that has values, the "all" row is its fit."""
    settings = SearchSettings(bounds=dict(BATTERY_BOUNDS), **BATTERY_SEARCH)

    def fitted(scope, group):
        fit = Fit(ExperimentEvaluator(group, subjects), human_table(group), settings,
                  name=f"battery-{scope}")
        result = fit.run(jobs=jobs, client=client)
        best = result.best
        return {"scope": scope, "points": len(fit.human.fitted),
                "candidates": len(result.records), **best.params, "loss": best.loss,
                "rmse": best.extra["rmse"], "note": ""}

    rows, valued = [], [e for e in experiments if any("value" in r for r in e.human)]
    for e in experiments:
        rows.append(fitted(e.name, [e]) if e in valued else {
            "scope": e.name, "points": 0, "candidates": 0,
            "note": "no human value to fit (directions only)"})
    if len(valued) > 1:
        rows.append(fitted("all", valued))
    elif valued:
        # The joint fit of one experiment is that experiment's fit: its row
        # again (its points, candidates and best), not a second search.
        alone = next(r for r in rows if r["scope"] == valued[0].name)
        rows.append({**alone, "scope": "all",
                     "note": f"as {valued[0].name}, the only experiment with values"})
    return pd.DataFrame(rows, columns=["scope", "points", "candidates", *BATTERY_BOUNDS,
                                       "loss", "rmse", "note"])


def markdown(table: pd.DataFrame) -> str:
    lines = ["| Scope | Points | Candidates | decay | interference | Loss | RMSE | Note |",
             "|---|---|---|---|---|---|---|---|"]
    for r in table.itertuples(index=False):
        if not r.candidates:
            lines.append(f"| {r.scope} | 0 | – | – | – | – | – | {r.note} |")
        else:
            lines.append(f"| {r.scope} | {r.points} | {r.candidates} | {r.decay:.4g} | "
                         f"{r.interference:.4g} | {r.loss:.4g} | {r.rmse:.4f} | {r.note} |")
    return "\n".join(lines)
