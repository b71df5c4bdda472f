"""The human results a fit is made to, and the loss.

A human table is a list of points, each (experiment, condition, test) with
a value and, where the source gives them, its standard error `se` and its
number of participants `n`, the source and whether the figure is
approximate.  Points without a value (a direction only) are kept for the
report but not fitted.

The loss of a candidate, whose predictions are m_i at the human values h_i:

- when every fitted point has a standard error s_i, the weighted squared
  error  L = sum_i ((m_i - h_i) / s_i)^2  (a chi-square);
- otherwise the plain squared error  L = sum_i (m_i - h_i)^2.

A point's SE is never guessed from its n: an SE that is missing keeps the
loss plain for every point.  Beside the loss, each candidate gets the
Pearson correlation r of m and h over the fitted points (NaN with fewer than
three points, where it is always 1 or -1, or with no spread) and the root mean squared error.
"""

from __future__ import annotations

import math
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

import numpy as np
import pandas as pd

COLUMNS = ("experiment", "condition", "test", "value", "se", "n", "source", "approximate")


@dataclass(frozen=True)
class HumanPoint:
    experiment: str
    condition: str
    test: str
    value: float | None = None
    se: float | None = None
    n: int | None = None
    source: str = ""
    approximate: bool = False

    @property
    def key(self) -> tuple[str, str, str]:
        return (self.experiment, self.condition, self.test)

    @property
    def label(self) -> str:
        return " / ".join(self.key)


def _number(row: Mapping, name: str, where: str):
    value = row.get(name)
    if value is None or (isinstance(value, float) and math.isnan(value)) or value == "":
        return None
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError(f"{where}: {name} is a number, not {value!r}")
    return value


class HumanTable:
    """The points of a fit, in the order given."""

    def __init__(self, points: Sequence[HumanPoint]):
        self.points = list(points)
        keys = [p.key for p in self.points]
        if len(set(keys)) != len(keys):
            dup = next(k for k in keys if keys.count(k) > 1)
            raise ValueError(f"human results: the point {' / '.join(dup)} is given twice")
        self.fitted = [p for p in self.points if p.value is not None]
        if not self.fitted:
            raise ValueError("human results: no point has a value to fit")

    @classmethod
    def from_rows(cls, rows: Sequence[Mapping], where: str = "human") -> "HumanTable":
        points = []
        for k, row in enumerate(rows, 1):
            at = f"{where} row {k}"
            unknown = set(row) - set(COLUMNS)
            if unknown:
                raise ValueError(f"{at}: unknown keys {sorted(unknown)} "
                                 f"(known: {', '.join(COLUMNS)})")
            for name in ("experiment", "condition", "test"):
                if not isinstance(row.get(name), str) or not row.get(name):
                    raise ValueError(f"{at}: {name} is required (a text)")
            se, n = _number(row, "se", at), _number(row, "n", at)
            if se is not None and se <= 0:
                raise ValueError(f"{at}: se is above 0, not {se}")
            if n is not None and (n != int(n) or n < 1):
                raise ValueError(f"{at}: n is a whole number of participants, not {n}")
            value = _number(row, "value", at)
            points.append(HumanPoint(row["experiment"], row["condition"], row["test"],
                                     None if value is None else float(value),
                                     None if se is None else float(se),
                                     None if n is None else int(n),
                                     str(row.get("source", "")),
                                     bool(row.get("approximate", False))))
        return cls(points)

    @classmethod
    def read_csv(cls, path) -> "HumanTable":
        frame = pd.read_csv(path, keep_default_na=False, na_values={"value": [""], "se": [""],
                                                                    "n": [""]})
        rows = [{k: v for k, v in r.items() if not (isinstance(v, float) and math.isnan(v))}
                for r in frame.to_dict("records")]
        return cls.from_rows(rows, str(path))

    @property
    def values(self) -> np.ndarray:
        return np.array([p.value for p in self.fitted], dtype=float)

    @property
    def ses(self) -> np.ndarray | None:
        """The fitted points' SEs, or None when one of them has none."""
        if any(p.se is None for p in self.fitted):
            return None
        return np.array([p.se for p in self.fitted], dtype=float)

    @property
    def weighted(self) -> bool:
        return self.ses is not None

    @property
    def participants(self) -> int | None:
        """The most participants any point had, when the table says."""
        ns = [p.n for p in self.points if p.n is not None]
        return max(ns) if ns else None

    def rows(self) -> list[dict]:
        return [{c: getattr(p, c) for c in COLUMNS} for p in self.points]

    def loss(self, model: np.ndarray) -> float:
        """The loss of the module's notes for predictions `model` (one per
        fitted point, in order)."""
        return loss(model, self.values, self.ses)


def loss(model, human, se=None) -> float:
    """Squared error of `model` against `human`, weighted by 1/se^2 when `se`
    is given (one per point)."""
    model, human = np.asarray(model, dtype=float), np.asarray(human, dtype=float)
    residual = model - human
    if se is not None:
        residual = residual / np.asarray(se, dtype=float)
    # A fixed order of additions: the same loss wherever it is computed.
    return float(math.fsum((residual * residual).tolist()))


def correlation(model, human) -> float:
    model, human = np.asarray(model, dtype=float), np.asarray(human, dtype=float)
    if len(model) < 3 or np.ptp(model) == 0 or np.ptp(human) == 0:
        return float("nan")
    return float(np.corrcoef(model, human)[0, 1])


def rmse(model, human) -> float:
    model, human = np.asarray(model, dtype=float), np.asarray(human, dtype=float)
    return float(math.sqrt(math.fsum(((model - human) ** 2).tolist()) / len(model)))
