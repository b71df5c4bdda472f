"""Parameter recovery: can the fit find parameters the model was run at?

For each set of true parameters, the model makes the data: the evaluator's
design run with as many simulated participants as the human study had (the
table's largest n, or `subjects`), other ones than the fit's own (seeds
following the fit's subjects, so the data are not the fit's own runs), each
point's value their mean and its SE their standard error.  That table is
then fitted by the same search as the human one, and the report gives, per
true set and parameter, the true and the recovered value.

    table = recover(fit, [{"decay": 0.01}, {"decay": 0.03}], subjects=24)
"""

from __future__ import annotations

from collections.abc import Mapping, Sequence

import pandas as pd

from .core import Fit
from .evaluator import check_value
from .human import HumanPoint, HumanTable


def data_table(fit: Fit, truth: Mapping[str, float], subjects: int, *, jobs=None,
               client=None) -> HumanTable:
    """The points of `fit`'s human table as the model at `truth` fills them."""
    maker = fit.evaluator.with_subjects(subjects)
    points = fit.human.fitted
    made = maker.predict([dict(truth)], points, jobs=jobs, client=client)[0]
    # An SE of 0 (every simulated participant alike) cannot weigh a point:
    # the table then has no SEs and its loss is the plain one.
    with_se = bool((made.se > 0).all())
    return HumanTable([HumanPoint(p.experiment, p.condition, p.test, float(m),
                                  float(s) if with_se else None, subjects,
                                  "made by the model", False)
                       for p, m, s in zip(points, made.mean, made.se)])


def check_truths(fit: Fit, truths: Sequence[Mapping[str, float]]) -> None:
    """Refuses, before anything runs, a truth that does not set every fitted
    parameter or sets one to what the model cannot take."""
    for t, truth in enumerate(truths, 1):
        fit.evaluator.check(truth)
        missing = set(fit.names) - set(truth)
        if missing:
            raise ValueError(f"recovery truth {t}: no value for {sorted(missing)}")
        for name, value in truth.items():
            check_value(name, value, name in fit.settings.whole,
                        f"recovery truth {t}: {name}")


def recover(fit: Fit, truths: Sequence[Mapping[str, float]], subjects: int | None = None, *,
            jobs=None, client=None) -> pd.DataFrame:
    """Columns: truth (from 1), parameter, true, recovered, error, loss (the
    recovered candidate's, against the made data), subjects."""
    n = subjects or fit.human.participants or fit.evaluator.subjects
    check_truths(fit, truths)
    rows = []
    for t, truth in enumerate(truths, 1):
        made = data_table(fit, truth, n, jobs=jobs, client=client)
        again = Fit(fit.evaluator, made, fit.settings, name=f"{fit.name}-recovery-{t}")
        best = again.run(jobs=jobs, client=client).best
        for name in fit.names:
            rows.append({"truth": t, "parameter": name, "true": float(truth[name]),
                         "recovered": best.params[name],
                         "error": best.params[name] - float(truth[name]),
                         "loss": best.loss, "subjects": n})
    return pd.DataFrame(rows, columns=["truth", "parameter", "true", "recovered", "error",
                                       "loss", "subjects"])
