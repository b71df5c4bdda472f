"""The fit file (TOML): a design, the human results, the parameters with
their bounds, the search, and optionally a parameter recovery.

    [fit]
    name = "saffran1996-adults"
    study = "design.toml"        # a study file; or its tables right here
    rule = "softmax"             # the choice rule: "luce" (default) or "softmax"
    tau = 0.5                    # softmax's temperature when it is not fitted

    [fit.parameters]             # what is fitted: name = [low, high]
    decay = [0.005, 0.08]
    tau = [0.5, 20.0]

    [search]
    grid_points = 5              # or grid = {decay = [0.01, 0.02]}
    samples = 20                 # then seeded sampling within the bounds
    sampler = "lhs"              # or "random"
    seed = 1
    batch = 64                   # candidates evaluated together

    [refine]
    method = "nelder-mead"       # or "powell"; none: no refinement
    starts = 2
    budget = 40                  # loss evaluations in all

    [[human]]                    # or human = "human.csv" in [fit]
    experiment = "..."
    condition = "..."            # a condition of the design
    test = "words_vs_nonwords"   # or "words_vs_part_words"
    value = 0.76
    se = 0.03                    # where known
    n = 24                       # where known
    source = "..."
    approximate = true

    [recovery]                   # optional
    truths = [{decay = 0.01, tau = 2.0}, {decay = 0.04, tau = 8.0}]
    subjects = 24                # default: the human table's n
"""

from __future__ import annotations

import os
from collections.abc import Mapping
from dataclasses import dataclass
from pathlib import Path

from .core import Fit
from .evaluator import ChoiceEvaluator
from .human import HumanTable
from .recovery import check_truths
from .search import SearchSettings

_STUDY_TABLES = {"study", "params", "language", "condition", "evaluation"}
_KNOWN = {"fit", "search", "refine", "human", "recovery"} | _STUDY_TABLES


@dataclass
class FitFile:
    fit: Fit
    truths: list[dict] | None
    recovery_subjects: int | None


def _keys(table: Mapping, allowed: set, where: str) -> None:
    unknown = set(table) - allowed
    if unknown:
        raise ValueError(f"{where}: unknown keys {sorted(unknown)} (known: {sorted(allowed)})")


def from_toml(path: str | os.PathLike) -> FitFile:
    import tomllib

    path = Path(path)
    with open(path, "rb") as f:
        config = tomllib.load(f)
    return from_config(config, path.parent, str(path))


def from_config(config: Mapping, base: Path = Path("."), where: str = "fit") -> FitFile:
    from .. import study as study_module

    unknown = set(config) - _KNOWN
    if unknown:
        raise ValueError(f"{where}: unknown tables {sorted(unknown)} (known: {sorted(_KNOWN)}; "
                         "a fit has no [grid]: its search is [search])")
    head = dict(config.get("fit", {}))
    _keys(head, {"name", "study", "rule", "tau", "human", "parameters"}, f"{where}: [fit]")
    if "study" in head:
        if set(config) & _STUDY_TABLES:
            raise ValueError(f"{where}: the design is either [fit] study = FILE or the study's "
                             "tables here, not both")
        design = study_module.from_toml(base / head["study"])
    else:
        tables = {k: v for k, v in config.items() if k in _STUDY_TABLES}
        if "condition" not in tables:
            raise ValueError(f"{where}: no design: give [fit] study = FILE or [[condition]] "
                             "tables")
        design = study_module.from_config(tables, base, where)
    if design.grid:
        raise ValueError(f"{where}: the design has a [grid] ({', '.join(design.grid)}): a fit "
                         "varies the parameters itself ([fit.parameters])")
    rule = head.get("rule", "luce")
    evaluator = ChoiceEvaluator(design, rule, head.get("tau", 1.0))

    if "human" in head:
        if "human" in config:
            raise ValueError(f"{where}: the human results are either [fit] human = FILE or "
                             "[[human]] tables, not both")
        human = HumanTable.read_csv(base / head["human"])
    else:
        human = HumanTable.from_rows(config.get("human", []), f"{where}: [[human]]")

    bounds = dict(head.get("parameters", {}))
    search = dict(config.get("search", {}))
    _keys(search, {"grid", "grid_points", "samples", "sampler", "seed", "batch"},
          f"{where}: [search]")
    refine = dict(config.get("refine", {}))
    _keys(refine, {"method", "starts", "budget"}, f"{where}: [refine]")
    method = refine.get("method", "nelder-mead")
    settings = SearchSettings(
        bounds={k: tuple(v) for k, v in bounds.items()}, grid=search.get("grid"),
        grid_points=search.get("grid_points"), samples=int(search.get("samples", 0)),
        sampler=search.get("sampler", "lhs"), seed=int(search.get("seed", 1)),
        method=None if method in (None, "none", "") else method,
        starts=int(refine.get("starts", 1)), budget=int(refine.get("budget", 0)),
        batch=int(search.get("batch", 64)))
    fit = Fit(evaluator, human, settings, name=head.get("name", Path(where).stem),
              config=dict(config))

    recovery = dict(config.get("recovery", {}))
    _keys(recovery, {"truths", "subjects"}, f"{where}: [recovery]")
    truths = None
    if recovery:
        truths = [dict(t) for t in recovery.get("truths", [])]
        if not truths:
            raise ValueError(f"{where}: [recovery] needs truths = [{{...}}, ...]")
        check_truths(fit, truths)
    return FitFile(fit, truths, recovery.get("subjects"))
