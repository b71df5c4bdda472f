"""A fit: an evaluator, a human table and a search, with its tables.

    fit = Fit(evaluator, human, settings, name="saffran1996")
    result = fit.run(jobs=None, client=None, out="fit-run", resume=False)
    result.best.params, result.best.loss

With `out`, every candidate is written to `candidates.csv` and its
predictions to `predictions.csv` as it is evaluated, so that a fit stopped
part way resumes (`resume=True`) by replaying its search with the losses it
has; at the end both files are written whole, in candidate order, the same
bytes as an uninterrupted fit's.
"""

from __future__ import annotations

import dataclasses
import hashlib
import json
import math
import os
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from . import evaluator as evaluator_module
from . import human as human_module
from .search import Record, Search, SearchSettings, key_of

CANDIDATES = "candidates.csv"
PREDICTIONS = "predictions.csv"
PLAN = "fit-plan.json"


@dataclass
class FitResult:
    records: list[Record]
    best: Record
    evaluated: int       # candidates run in this call (not taken from a resume)


class Fit:
    def __init__(self, evaluator, human: human_module.HumanTable, settings: SearchSettings,
                 name: str = "fit", config: Mapping | None = None):
        # The model's counts among the fitted parameters are searched on whole
        # numbers, unless the settings name their own.
        if not settings.whole:
            whole = tuple(n for n in settings.names if n in evaluator_module.WHOLE)
            if whole:
                settings = dataclasses.replace(settings, whole=whole)
        self.evaluator, self.human, self.settings = evaluator, human, settings
        self.name = name
        self.config = dict(config or {})
        probe = {n: settings.bounds[n][0] for n in settings.names}
        evaluator.check(probe)
        evaluator_module.check_search(settings)

    @property
    def names(self) -> list[str]:
        return self.settings.names

    def plan(self) -> dict:
        """What a resume must find unchanged."""
        return {"name": self.name, "search": self.settings.describe(),
                "human": self.human.rows(), "design": self.evaluator.describe()}

    def plan_sha256(self) -> str:
        return hashlib.sha256(json.dumps(self.plan(), sort_keys=True, default=str)
                              .encode()).hexdigest()

    def _evaluate(self, jobs, client):
        points = self.human.fitted

        def evaluate(candidates):
            predictions = self.evaluator.predict(candidates, points, jobs=jobs, client=client)
            out = []
            for p in predictions:
                out.append((self.human.loss(p.mean), {
                    "r": human_module.correlation(p.mean, self.human.values),
                    "rmse": human_module.rmse(p.mean, self.human.values),
                    "mean": p.mean.tolist(), "se": p.se.tolist(),
                    "failed_runs": p.failed, "failed_status": p.status}))
            return out
        return evaluate

    def run(self, jobs: int | None = None, client=None, out=None, resume: bool = False,
            progress=None) -> FitResult:
        known: dict = {}
        writer = None
        if out is not None:
            out = Path(out)
            out.mkdir(parents=True, exist_ok=True)
            plan = {"plan_sha256": self.plan_sha256(), **self.plan()}
            if resume and (out / PLAN).exists():
                old = json.loads((out / PLAN).read_text(encoding="utf-8"))
                if old.get("plan_sha256") != plan["plan_sha256"]:
                    raise ValueError(f"{out}: the fit there was made by another fit file "
                                     "(its search, human table or design differ); "
                                     "use another --out or no --resume")
                known = read_records(out, self.names, len(self.human.fitted))
            (out / PLAN).write_text(json.dumps(plan, indent=2, default=str) + "\n",
                                    encoding="utf-8")
            writer = _Appender(out, self.names, self.human.fitted, fresh=not known)
        evaluated = [0]

        def on_record(record: Record, new: bool):
            if new:
                evaluated[0] += 1
                if writer is not None:
                    writer.add(record)
            if progress:
                progress(record)

        search = Search(self.settings, self._evaluate(jobs, client),
                        {key_of(r.params, self.names): r for r in known.values()}, on_record)
        try:
            records = search.run()
        finally:
            if writer is not None:
                writer.close()
        if out is not None:
            write_records(out, records, self.names, self.human.fitted)
        if records and all(r.loss != r.loss for r in records):
            # Nothing to rank: the design (or every bound) makes runs fail.
            raise RuntimeError("no candidate has a loss: the runs of every one did not all end "
                               f"normally{failed_status(records)}")
        return FitResult(records, search.best(), evaluated[0])


def failed_status(records: Sequence[Record]) -> str:
    """' (first: status S)' of the first record whose runs failed, as the
    evaluation noted it ('' for records read back from a resumed fit)."""
    for r in records:
        if r.extra.get("failed_runs"):
            return f" (first: status {r.extra['failed_status']})"
    return ""


# --- The candidate files ------------------------------------------------------


def _number(value: float) -> str:
    # repr: the shortest text that reads back as the same double.
    return "nan" if value != value else repr(float(value))


def _header(names) -> str:
    return ",".join(["candidate", "stage", *names, "loss", "r", "rmse"]) + "\n"


_PREDICTION_HEADER = "candidate,point,experiment,condition,test,model_mean,model_se\n"


def _csv_text(text: str) -> str:
    return '"' + text.replace('"', '""') + '"' if any(c in text for c in ',"\n\r') else text


def _candidate_line(record: Record, names) -> str:
    return ",".join([str(record.candidate), record.stage,
                     *(_number(record.params[n]) for n in names), _number(record.loss),
                     _number(record.extra["r"]), _number(record.extra["rmse"])]) + "\n"


def _prediction_lines(record: Record, points) -> str:
    return "".join(
        ",".join([str(record.candidate), str(k + 1), *(_csv_text(x) for x in p.key),
                  _number(m), _number(s)]) + "\n"
        for k, (p, m, s) in enumerate(zip(points, record.extra["mean"], record.extra["se"])))


class _Appender:
    """Appends each new candidate as it is evaluated: its predictions first,
    then its row, so a row read back always has its predictions."""

    def __init__(self, out: Path, names, points, fresh: bool):
        self.names, self.points = names, points
        mode = "w" if fresh else "a"
        self.candidates = open(out / CANDIDATES, mode, encoding="utf-8", newline="")
        self.predictions = open(out / PREDICTIONS, mode, encoding="utf-8", newline="")
        if fresh:
            self.candidates.write(_header(names))
            self.predictions.write(_PREDICTION_HEADER)

    def add(self, record: Record) -> None:
        self.predictions.write(_prediction_lines(record, self.points))
        self.predictions.flush()
        self.candidates.write(_candidate_line(record, self.names))
        self.candidates.flush()

    def close(self) -> None:
        self.candidates.close()
        self.predictions.close()


def write_records(out: Path, records, names, points) -> None:
    (out / CANDIDATES).write_text(_header(names) + "".join(
        _candidate_line(r, names) for r in records), encoding="utf-8", newline="")
    (out / PREDICTIONS).write_text(_PREDICTION_HEADER + "".join(
        _prediction_lines(r, points) for r in records), encoding="utf-8", newline="")


def read_records(out: Path, names, points: int) -> dict[int, Record]:
    """The candidates an earlier run of the fit wrote (whole lines only)."""
    import csv

    def lines(path):
        if not path.exists():
            return []
        text = path.read_text(encoding="utf-8")
        if not text.endswith("\n"):
            text = text[:text.rfind("\n") + 1]
        rows = list(csv.reader(text.splitlines()))
        return rows[1:]

    predictions: dict[int, list] = {}
    for row in lines(out / PREDICTIONS):
        predictions.setdefault(int(row[0]), []).append((float(row[5]), float(row[6])))
    records = {}
    expected = _header(names).strip().split(",")
    header = (out / CANDIDATES).read_text(encoding="utf-8").split("\n", 1)[0].split(",") \
        if (out / CANDIDATES).exists() else expected
    if header != expected:
        raise ValueError(f"{out / CANDIDATES}: its columns are not this fit's")
    for row in lines(out / CANDIDATES):
        candidate = int(row[0])
        made = predictions.get(candidate, [])
        if len(made) != points:
            continue
        params = {n: float(v) for n, v in zip(names, row[2:2 + len(names)])}
        loss, r, rmse = (float(v) for v in row[2 + len(names):5 + len(names)])
        records[candidate] = Record(candidate, row[1], params, loss, {
            "r": r, "rmse": rmse, "mean": [m for m, _ in made], "se": [s for _, s in made]})
    return records


def best_prediction(record: Record) -> tuple[np.ndarray, np.ndarray]:
    return np.array(record.extra["mean"]), np.array(record.extra["se"])


def sha256_file(path: os.PathLike) -> str:
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def finite(value: float) -> bool:
    return isinstance(value, float) and math.isfinite(value)
