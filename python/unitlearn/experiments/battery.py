"""Loading and running the experiments of the battery."""

from __future__ import annotations

import copy
import os
import tomllib
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path

import pandas as pd

HUMAN_KEYS = {"claim", "measure", "value", "word", "foil", "direction", "n", "source",
              "approximate", "test", "tests", "score", "compare", "scale", "expect",
              "condition", "early", "late"}
COMPARISONS = ("chance", "tests", "trend", "tenths")


def battery_directory() -> Path:
    """$UNITLEARN_EXPERIMENTS, else examples/experiments/ of the checkout
    this package runs from.  An installed package has no checkout: it
    raises ValueError saying so."""
    given = os.environ.get("UNITLEARN_EXPERIMENTS")
    if given:
        return Path(given)
    here = Path(__file__).resolve().parents[3] / "examples" / "experiments"
    if not here.is_dir():
        raise ValueError("the battery's study files are in a checkout's examples/experiments/: "
                         "set UNITLEARN_EXPERIMENTS to that directory, or give the files' paths")
    return here


def names(directory: str | os.PathLike | None = None) -> list[str]:
    """The experiments of the battery, by name (their files' stems)."""
    root = Path(directory) if directory else battery_directory()
    return sorted(p.stem for p in root.glob("*.toml"))


@dataclass
class Experiment:
    name: str
    path: Path
    config: dict            # the study file, [[human]] included
    human: list[dict]

    def study(self, subjects: int | None = None, params: Mapping | None = None,
              rule: str | None = None, tau: float | None = None):
        """The experiment's study, with `subjects`, `params` (Params fields)
        and the test phase's `rule` and `tau` in place of the file's."""
        from .. import study as study_module

        config = copy.deepcopy(self.config)
        if subjects is not None:
            config.setdefault("study", {})["subjects"] = int(subjects)
        if params:
            config.setdefault("params", {}).update(params)
        if rule is not None:
            config["test_phase"] = {"rule": rule, **({"tau": tau} if tau is not None else {})}
        elif tau is not None:
            config["test_phase"] = {"rule": "softmax", "tau": tau}
        return study_module.from_config(config, self.path.parent, where=str(self.path))


def load(name: str | os.PathLike, directory: str | os.PathLike | None = None) -> Experiment:
    """An experiment by name (from the battery) or by the path of its file;
    its [[human]] rows are checked."""
    path = Path(name)
    if not path.suffix:
        path = (Path(directory) if directory else battery_directory()) / f"{name}.toml"
    if not path.exists():
        known = ", ".join(names(directory)) or "none"
        raise ValueError(f"no experiment {str(name)!r} (the battery: {known})")
    with open(path, "rb") as f:
        config = tomllib.load(f)
    human = [dict(h) for h in config.get("human", [])]
    if not human:
        raise ValueError(f"{path}: an experiment needs a [[human]] table")
    tests = {t.get("name") for t in config.get("test", [])}
    for k, row in enumerate(human, 1):
        where = f"{path}: [[human]] {k}"
        unknown = set(row) - HUMAN_KEYS
        if unknown:
            raise ValueError(f"{where}: unknown keys {sorted(unknown)}")
        for key in ("claim", "source", "compare", "expect"):
            if key not in row:
                raise ValueError(f"{where}: needs {key!r}")
        if row["compare"] not in COMPARISONS:
            raise ValueError(f"{where}: compare is one of {', '.join(COMPARISONS)}")
        if row["expect"] not in ("positive", "negative"):
            raise ValueError(f"{where}: expect is \"positive\" or \"negative\"")
        for test in ([row["test"]] if "test" in row else []) + list(row.get("tests", [])):
            if test not in tests:
                raise ValueError(f"{where}: no [[test]] named {test!r}")
    return Experiment(name=path.stem, path=path, config=config, human=human)


def run(name: str | os.PathLike | Experiment, subjects: int | None = None,
        params: Mapping | None = None, jobs: int | None = None, *,
        rule: str | None = None, tau: float | None = None,
        keep: dict | None = None) -> pd.DataFrame:
    """Runs one experiment; its model-vs-human rows (see the package's
    notes).  `rule`, `tau`: the test phase's choice rule (a tau alone means
    softmax).  `keep`, when given, receives the study under its name."""
    from .compare import points

    experiment = name if isinstance(name, Experiment) else load(name)
    study = experiment.study(subjects, params, rule, tau)
    study.run(jobs, progress=False)
    if keep is not None:
        keep[experiment.name] = study
    from ..baselines import experiment_effects
    # Beside the model: each baseline measured the same way on the same
    # subjects' streams and trials.
    return pd.concat([points(experiment, study), experiment_effects(experiment, study)], axis=1)


def run_all(selected: Sequence[str] | None = None, subjects: int | None = None,
            params: Mapping | None = None, jobs: int | None = None,
            out: str | os.PathLike | None = None, *, rule: str | None = None,
            tau: float | None = None) -> pd.DataFrame:
    """Runs the battery (or `selected`); with `out`, writes the report there
    (report.md, report.csv, report.png, .svg and .pdf, and each study's tables
    under studies/NAME/)."""
    from . import report

    studies: dict = {}
    frames = [run(n, subjects, params, jobs, rule=rule, tau=tau, keep=studies)
              for n in (selected or names())]
    table = pd.concat(frames, ignore_index=True)
    if out is not None:
        report.write(table, studies, Path(out))
    return table
