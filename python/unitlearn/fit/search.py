"""The search: a grid, seeded sampling within bounds, then a local
refinement from the best points.

Stages, in order, each optional:

1. `grid`: the given values of each parameter (or `grid_points` values
   evenly spaced over each parameter's bounds, ends included), crossed, the
   last parameter varying fastest;
2. `samples` candidates drawn within the bounds by `sampler`: "lhs" (a Latin
   hypercube: each parameter's range cut into `samples` equal strata, one
   draw in each, the strata shuffled per parameter) or "random" (uniform),
   from numpy's PCG64 generator seeded with `seed`;
3. refinement: from each of the `starts` best candidates so far (lowest
   loss, then earliest), scipy's bounded Nelder-Mead ("nelder-mead") or
   Powell ("powell") on the parameters scaled to [0, 1], until `budget` loss
   evaluations in all (shared evenly among the starts) or convergence.

The parameters named in `whole` (counts, as `max_items`) are searched on
whole numbers: every value the search makes of them (the grid's evenly
spaced ones, the samples, the refinement's) is rounded to the nearest whole
number, halves to even; a grid's given values are taken as they are.

Candidates are evaluated in batches of `batch` (the grid and the samples)
or one at a time (the refinement); a candidate met again (the same values)
is not run again.  Every step is a deterministic function of the losses,
which common random numbers make a deterministic function of the
parameters: two searches with the same settings evaluate the same
candidates in the same order, wherever the runs go.  That is also how a
search resumes: it replays, taking the losses it already has.
"""

from __future__ import annotations

import itertools
import math
from collections.abc import Callable, Mapping, Sequence
from dataclasses import dataclass, field

import numpy as np

SAMPLERS = ("lhs", "random")
METHODS = ("nelder-mead", "powell")


@dataclass
class SearchSettings:
    bounds: dict[str, tuple[float, float]]
    grid: dict[str, list[float]] | None = None
    grid_points: int | None = None
    samples: int = 0
    sampler: str = "lhs"
    seed: int = 1
    method: str | None = "nelder-mead"
    starts: int = 1
    budget: int = 0
    batch: int = 64
    whole: tuple[str, ...] = ()

    def __post_init__(self):
        if not self.bounds:
            raise ValueError("a fit needs at least one parameter with its bounds")
        for name, pair in self.bounds.items():
            if len(pair) != 2 or not float(pair[0]) < float(pair[1]):
                raise ValueError(f"bounds of {name}: [low, high] with low < high, not {pair}")
        self.bounds = {k: (float(a), float(b)) for k, (a, b) in self.bounds.items()}
        if self.grid is not None:
            unknown = set(self.grid) - set(self.bounds)
            if unknown:
                raise ValueError(f"grid: {sorted(unknown)} have no bounds")
        if self.sampler not in SAMPLERS:
            raise ValueError(f"sampler is one of {', '.join(SAMPLERS)}, not {self.sampler!r}")
        if self.method is not None and self.method not in METHODS:
            raise ValueError(f"refine method is one of {', '.join(METHODS)}, "
                             f"not {self.method!r}")
        if self.samples < 0 or self.budget < 0 or self.starts < 1 or self.batch < 1:
            raise ValueError("samples and budget are 0 or more, starts and batch 1 or more")
        if not self.grid and not self.grid_points and not self.samples:
            raise ValueError("a search needs a grid or samples to start from")
        self.whole = tuple(self.whole)
        for name in self.whole:
            if name not in self.bounds:
                raise ValueError(f"whole: {name} has no bounds")
            lo, hi = self.bounds[name]
            if math.ceil(lo) > math.floor(hi):
                raise ValueError(f"bounds of {name}: no whole number lies within "
                                 f"[{lo:g}, {hi:g}]")

    @property
    def names(self) -> list[str]:
        return list(self.bounds)

    def describe(self) -> dict:
        described = {"bounds": {k: list(v) for k, v in self.bounds.items()}, "grid": self.grid,
                     "grid_points": self.grid_points, "samples": self.samples,
                     "sampler": self.sampler, "seed": self.seed, "refine": {
                         "method": self.method, "starts": self.starts, "budget": self.budget},
                     "batch": self.batch}
        # Only where it is used: a fit without whole parameters keeps the plan
        # (and so the resume) it had.
        if self.whole:
            described["whole"] = list(self.whole)
        return described


@dataclass
class Record:
    """One evaluated candidate."""

    candidate: int
    stage: str
    params: dict[str, float]
    loss: float
    extra: dict = field(default_factory=dict)


def key_of(params: Mapping[str, float], names: Sequence[str]) -> tuple:
    return tuple(float(params[n]) for n in names)


def grid_candidates(settings: SearchSettings) -> list[dict[str, float]]:
    names = settings.names
    axes = []
    for name in names:
        lo, hi = settings.bounds[name]
        if settings.grid and name in settings.grid:
            axes.append([float(v) for v in settings.grid[name]])
        elif settings.grid_points:
            n = int(settings.grid_points)
            points = np.linspace(lo, hi, n).tolist() if n > 1 else [(lo + hi) / 2]
            axes.append(_made(points, name, settings))
        elif settings.grid:
            axes.append(_made([(lo + hi) / 2], name, settings))
        else:
            return []
    return [dict(zip(names, values)) for values in itertools.product(*axes)]


def sampled_candidates(settings: SearchSettings) -> list[dict[str, float]]:
    n, names = settings.samples, settings.names
    if not n:
        return []
    rng = np.random.Generator(np.random.PCG64(settings.seed))
    if settings.sampler == "lhs":
        unit = np.empty((n, len(names)))
        for d in range(len(names)):
            unit[:, d] = (rng.permutation(n) + rng.random(n)) / n
    else:
        unit = rng.random((n, len(names)))
    return [_from_unit(row, settings) for row in unit]


def _whole(value: float, lo: float, hi: float) -> float:
    """The nearest whole number (halves to even) within [lo, hi]."""
    return float(min(max(round(value), math.ceil(lo)), math.floor(hi)))


def _made(values: list[float], name: str, settings: SearchSettings) -> list[float]:
    """Values the search made for `name`: whole ones rounded (the same value
    twice once only, in order)."""
    if name not in settings.whole:
        return values
    return list(dict.fromkeys(_whole(v, *settings.bounds[name]) for v in values))


def _from_unit(u, settings: SearchSettings) -> dict[str, float]:
    out = {}
    for value, name in zip(u, settings.names):
        lo, hi = settings.bounds[name]
        out[name] = float(lo + min(max(float(value), 0.0), 1.0) * (hi - lo))
        if name in settings.whole:
            out[name] = _whole(out[name], lo, hi)
    return out


def _to_unit(params: Mapping[str, float], settings: SearchSettings) -> np.ndarray:
    return np.array([(params[n] - lo) / (hi - lo)
                     for n, (lo, hi) in settings.bounds.items()])


class _Spent(Exception):
    pass


class Search:
    """Runs the stages over `evaluate(candidates) -> [(loss, extra)]`.

    `known`: records from an earlier run of the same search (its resume);
    `on_record(record, is_new)` is called for each candidate in order."""

    def __init__(self, settings: SearchSettings,
                 evaluate: Callable[[list[dict]], list[tuple[float, dict]]],
                 known: Mapping[tuple, Record] | None = None,
                 on_record: Callable[[Record, bool], None] | None = None):
        self.settings = settings
        self.evaluate = evaluate
        self.known = dict(known or {})
        self.on_record = on_record
        self.records: list[Record] = []
        self._seen: dict[tuple, Record] = {}

    def _take(self, candidates: list[dict], stage: str) -> list[Record]:
        """Records of `candidates` (new ones evaluated in batches)."""
        names = self.settings.names
        out: list[Record | None] = []
        pending: list[tuple[int, dict]] = []

        def flush():
            fresh = [c for _, c in pending if key_of(c, names) not in self.known]
            results = iter(self.evaluate(fresh) if fresh else [])
            for slot, candidate in pending:
                key = key_of(candidate, names)
                if key in self._seen:
                    out[slot] = self._seen[key]
                    continue
                old = self.known.get(key)
                if old is not None:
                    record = Record(len(self.records) + 1, stage, dict(candidate), old.loss,
                                    old.extra)
                else:
                    loss, extra = next(results)
                    record = Record(len(self.records) + 1, stage, dict(candidate), loss, extra)
                self.records.append(record)
                self._seen[key] = record
                if self.on_record:
                    self.on_record(record, old is None)
                out[slot] = record
            pending.clear()

        batch_keys: set = set()
        for candidate in candidates:
            key = key_of(candidate, names)
            out.append(None)
            if key in self._seen:
                out[-1] = self._seen[key]
                continue
            if key in batch_keys:
                flush()
                batch_keys.clear()
                out[-1] = self._seen[key]
                continue
            pending.append((len(out) - 1, candidate))
            batch_keys.add(key)
            if len(pending) >= self.settings.batch:
                flush()
                batch_keys.clear()
        flush()
        return out  # type: ignore[return-value]

    def run(self) -> list[Record]:
        s = self.settings
        self._take(grid_candidates(s), "grid")
        self._take(sampled_candidates(s), s.sampler)
        if s.method and s.budget:
            self._refine()
        return self.records

    def best(self, records: Sequence[Record] | None = None) -> Record:
        records = self.records if records is None else records
        return min(records, key=lambda r: (_order(r.loss), r.candidate))

    def _refine(self) -> None:
        from scipy import optimize

        s = self.settings
        ranked = sorted(self.records, key=lambda r: (_order(r.loss), r.candidate))
        starts = ranked[:s.starts]
        per_start = [s.budget // len(starts) + (1 if k < s.budget % len(starts) else 0)
                     for k in range(len(starts))]
        d = len(s.names)
        for k, (start, budget) in enumerate(zip(starts, per_start)):
            if budget < 1:
                continue
            stage = f"{s.method}-{k + 1}"
            calls = [0]

            def objective(u, stage=stage, budget=budget, calls=calls):
                if calls[0] >= budget:
                    raise _Spent
                calls[0] += 1
                record = self._take([_from_unit(u, s)], stage)[0]
                return _order(record.loss)

            x0 = np.clip(_to_unit(start.params, s), 0.0, 1.0)
            bounds = [(0.0, 1.0)] * d
            try:
                if s.method == "nelder-mead":
                    # A simplex a tenth of each range wide, turned inwards at
                    # a bound (scipy's default is 5 % of the value, nothing
                    # at 0).
                    simplex = [x0.copy()]
                    for j in range(d):
                        v = x0.copy()
                        v[j] = v[j] + 0.1 if v[j] + 0.1 <= 1.0 else v[j] - 0.1
                        simplex.append(v)
                    optimize.minimize(objective, x0, method="Nelder-Mead", bounds=bounds,
                                      options={"initial_simplex": np.array(simplex),
                                               "maxfev": budget, "xatol": 1e-4,
                                               "fatol": 1e-9})
                else:
                    optimize.minimize(objective, x0, method="Powell", bounds=bounds,
                                      options={"maxfev": budget, "xtol": 1e-4,
                                               "ftol": 1e-9})
            except _Spent:
                pass


def _order(loss: float) -> float:
    # A candidate whose loss is NaN (no prediction) ranks last.
    return float("inf") if loss != loss else loss
