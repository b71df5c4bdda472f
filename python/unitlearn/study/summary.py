"""The summary of a study: mean and standard error across subjects per
condition and grid cell."""

from __future__ import annotations

from collections.abc import Sequence

import numpy as np
import pandas as pd


def mean_se(values: pd.Series) -> tuple[float, float]:
    """The mean and the standard error of the mean (sample standard deviation
    over the square root of n; 0 for one value)."""
    values = values.dropna()
    n = len(values)
    if n == 0:
        return float("nan"), float("nan")
    return float(values.mean()), float(values.std(ddof=1) / np.sqrt(n)) if n > 1 else 0.0

SUMMARY_SCORES = (("words_in_top_k", "words in top k"), ("lexicon_f", "lexicon F"),
                  ("token_f", "token F"), ("type_f", "type F"), ("boundary_f", "boundary F"))


def summary(tables, grid_names: Sequence[str]) -> pd.DataFrame:
    """Per condition and grid cell: the number of runs and, for each score of
    SUMMARY_SCORES, its mean and standard error across subjects (columns
    <score>_mean and <score>_se)."""
    joined = tables.runs[["run", "condition", *grid_names]].merge(tables.scores, on="run")
    rows = []
    by = ["condition", *grid_names]
    for key, group in joined.groupby(by if len(by) > 1 else by[0], sort=False):
        key = key if isinstance(key, tuple) else (key,)
        row = dict(zip(by, key))
        row["runs"] = len(group)
        for column, _ in SUMMARY_SCORES:
            row[f"{column}_mean"], row[f"{column}_se"] = mean_se(group[column])
        rows.append(row)
    return pd.DataFrame(rows)


def format_summary(table: pd.DataFrame, grid_names: Sequence[str], top_k: str = "k") -> str:
    """The summary as a plain text table, each score as mean ± SE."""
    heads = ["condition", *grid_names, "runs"] + [
        label.replace(" k", f" {top_k}") for _, label in SUMMARY_SCORES]
    lines = []
    for row in table.itertuples(index=False):
        values = row._asdict()
        cells = [str(values["condition"]), *[f"{values[g]}" for g in grid_names],
                 str(values["runs"])]
        cells += [f"{values[f'{c}_mean']:.3f} ± {values[f'{c}_se']:.3f}"
                  for c, _ in SUMMARY_SCORES]
        lines.append(cells)
    widths = [max(len(h), *(len(r[i]) for r in lines)) for i, h in enumerate(heads)]
    out = ["  ".join(h.ljust(w) for h, w in zip(heads, widths)),
           "  ".join("-" * w for w in widths)]
    out += ["  ".join(c.ljust(w) for c, w in zip(r, widths)) for r in lines]
    return "\n".join(out)


