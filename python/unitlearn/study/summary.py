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

SUMMARY_SCORES = (("words_in_top_k", "words in top k"),
                  ("word_minus_part_word", "word - part-word"), ("lexicon_f", "lexicon F"),
                  ("token_fscore", "token F"), ("type_fscore", "type F"),
                  ("boundary_all_fscore", "boundary F all"),
                  ("boundary_noedge_fscore", "boundary F noedge"))


# The test phase's scores in the summary, per test (its statistics against
# chance are in test_summary.csv).
SUMMARY_TEST_SCORES = ("proportion_correct", "discrimination")


def summary(tables, grid_names: Sequence[str]) -> pd.DataFrame:
    """Per condition and grid cell: the number of runs and, for each score of
    SUMMARY_SCORES, its mean and standard error across subjects (columns
    <score>_mean and <score>_se); with a test phase (`tables.test_scores`
    holding rows), then for each test, in the order of the table, and each
    score of SUMMARY_TEST_SCORES, <test>_<score>_mean and _se."""
    joined = tables.runs[["run", "condition", *grid_names]].merge(tables.scores, on="run")
    test_scores = getattr(tables, "test_scores", None)
    tests: list = []
    if test_scores is not None and len(test_scores):
        tests = list(dict.fromkeys(test_scores["test"]))
        tested = tables.runs[["run", "condition", *grid_names]].merge(test_scores, on="run")
    rows = []
    by = ["condition", *grid_names]
    for key, group in joined.groupby(by if len(by) > 1 else by[0], sort=False):
        key = key if isinstance(key, tuple) else (key,)
        row = dict(zip(by, key))
        row["runs"] = len(group)
        for column, _ in SUMMARY_SCORES:
            row[f"{column}_mean"], row[f"{column}_se"] = mean_se(group[column])
        if tests:
            mine = tested[tested["run"].isin(group["run"])]
            for test in tests:
                of_test = mine[mine["test"] == test]
                for column in SUMMARY_TEST_SCORES:
                    row[f"{test}_{column}_mean"], row[f"{test}_{column}_se"] = \
                        mean_se(of_test[column])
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


