"""Fitting the model to human results, and parameter recovery.

    from unitlearn import fit
    fit_file = fit.from_toml("examples/fit/saffran1996_adults.toml")
    result = fit_file.fit.run(out="fit-run")
    fit.report.write(fit_file.fit, result, "fit-run")

- `human`: the table of human results and the loss;
- `evaluator`: what a fit asks of the model (candidate -> predictions per
  point), with `ChoiceEvaluator`, a test phase from a study's final weights;
- `search`: grid, seeded sampling, then scipy's refinement;
- `core`: `Fit`, its candidate files and resuming;
- `recovery`: data made by the model at known parameters, fitted again;
- `report`: fit.csv, fit.md, the figure, fit.json;
- `config`: the fit file.
"""

from . import core, evaluator, human, recovery, report, search
from .config import FitFile, from_config, from_toml
from .core import Fit, FitResult
from .evaluator import ChoiceEvaluator, Prediction
from .human import HumanPoint, HumanTable, loss
from .recovery import recover
from .search import SearchSettings

__all__ = ["Fit", "FitFile", "FitResult", "ChoiceEvaluator", "Prediction", "HumanPoint",
           "HumanTable", "SearchSettings", "from_config", "from_toml", "loss", "recover",
           "core", "evaluator", "human", "recovery", "report", "search"]
