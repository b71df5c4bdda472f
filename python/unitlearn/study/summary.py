"""The summary of a study: mean and standard error across subjects per
condition and grid cell."""

from __future__ import annotations

from collections.abc import Mapping, Sequence

import numpy as np
import pandas as pd

from . import csvfile
from .tables import _objects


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


# --- The summary from the columns, as the chunks come ------------------------


def mean_se_array(values: np.ndarray) -> tuple[float, float]:
    """`mean_se` of a float64 array (a contiguous one, or a slice of one),
    by pandas' own steps (the values summed, then the squares of their
    differences from the mean): the same bits, without a Series' costs."""
    values = values[~np.isnan(values)] if np.isnan(values).any() else values
    n = len(values)
    if n == 0:
        return float("nan"), float("nan")
    count = np.float64(n)
    mean = values.sum(dtype=np.float64) / count
    if n == 1:
        return float(mean), 0.0
    variance = ((mean - values) ** 2).sum(dtype=np.float64) / (count - np.float64(1))
    return float(mean), float(np.sqrt(variance) / np.sqrt(n))


_KIND_TYPES = {csvfile.INT: np.int64, csvfile.FLOAT: np.float64, csvfile.BOOL: np.bool_}
# The test phase's columns test_phase.summarize needs.
_TEST_COLUMNS = ("proportion_correct", "simulated_correct", "discrimination")


def _plain_text(text) -> bool:
    # A text the CSV writes bare and reads back as itself.
    return isinstance(text, str) and text != "" and text.isprintable() and \
        not any(ch in text for ch in ',"')


class SummaryColumns:
    """The few columns the summary needs, taken from each chunk's columns as
    it comes (`add`, in any order), so that the summary is made without
    reading the tables back: per run its condition (a number), grid values
    and the scores of SUMMARY_SCORES (about 70 bytes a run, in arrays of
    the study's size), and the test phase's scores.

    The frames it gives are those read back from the tables' files, so the
    summary is the same to the byte; where that cannot be known without the
    files (a grid of texts or of non-finite numbers, a condition or test
    whose name the CSV quotes, runs not numbered as the plan numbers them)
    it says so (`complete()` is False) and the files are read instead."""

    def __init__(self, chunks: Sequence, conditions: Sequence[str],
                 grid: Mapping[str, Sequence]):
        self.chunks = list(chunks)
        self.conditions = list(conditions)
        self.grid_names = list(grid)
        kinds = csvfile.grid_kinds(grid)
        self.usable = (all(map(_plain_text, self.conditions)) and bool(self.chunks)
                       and all(_plain_values(grid[g], kinds[g]) for g in grid)
                       and [c.first for c in self.chunks] ==
                       [1] + [c.last + 1 for c in self.chunks[:-1]])
        self._seen: dict[int, int] = {}   # chunk index -> its failed runs
        self._tests: dict[int, dict] = {}
        if not self.usable:
            return
        runs = self.chunks[-1].last
        self._types = {g: _KIND_TYPES[kinds[g]] for g in grid}
        self._condition = np.empty(runs, dtype=np.int32)
        self._grid = {g: np.empty(runs, dtype=t) for g, t in self._types.items()}
        self._scores = {c: np.empty(runs, dtype=np.float64) for c, _ in SUMMARY_SCORES}

    def add(self, chunk, tables: Mapping[str, Mapping]) -> None:
        """Takes chunk `chunk`'s columns (as `scoring.run_batch` gives
        them)."""
        if not self.usable:
            return
        runs, scores = tables["runs"], tables["scores"]
        expected = np.arange(chunk.first, chunk.last + 1)
        name = self.conditions[chunk.condition]
        if not (np.array_equal(np.asarray(runs["run"]), expected)
                and np.array_equal(np.asarray(scores["run"]), expected)
                and all(c == name for c in runs["condition"])):
            self.usable = False
            return
        where = slice(chunk.first - 1, chunk.last)
        self._condition[where] = chunk.condition
        for g, kind in self._types.items():
            self._grid[g][where] = np.asarray(runs[g], dtype=kind)
        for c in self._scores:
            self._scores[c][where] = np.asarray(scores[c], dtype=np.float64)
        tested = tables.get("test_scores")
        if tested is not None and len(tested["run"]):
            run = np.asarray(tested["run"], dtype=np.int64)
            tests = list(tested["test"])
            if not (np.all(np.diff(run) >= 0) and run[0] >= chunk.first
                    and run[-1] <= chunk.last and all(map(_plain_text, set(tests)))):
                self.usable = False
                return
            self._tests[chunk.index] = {
                "run": run, "test": _objects(tests),
                **{c: np.asarray(tested[c], dtype=np.float64) for c in _TEST_COLUMNS}}
        else:
            self._tests.pop(chunk.index, None)
        self._seen[chunk.index] = int(np.count_nonzero(np.asarray(runs["status"]) != 0))

    def complete(self) -> bool:
        """Whether every chunk came (none was taken from the disk) and the
        columns can stand for the files."""
        return self.usable and len(self._seen) == len(self.chunks)

    @property
    def tested(self) -> bool:
        """Whether some run has test scores."""
        return bool(self._tests)

    @property
    def failed(self) -> int:
        """The runs that failed (status not 0)."""
        return sum(self._seen.values())

    def runs(self) -> pd.DataFrame:
        """run, condition and the grid's columns, as read back from runs.csv."""
        names = np.array(self.conditions, dtype=object)
        return pd.DataFrame({"run": np.arange(1, len(self._condition) + 1),
                             "condition": names[self._condition], **self._grid})

    def test_scores(self) -> pd.DataFrame:
        """run, test and the scores test_phase.summarize uses, as read back."""
        parts = [self._tests[i] for i in sorted(self._tests)]
        return pd.DataFrame({c: np.concatenate([p[c] for p in parts]) if parts
                             else np.empty(0, dtype=object if c == "test" else
                                           np.int64 if c == "run" else np.float64)
                             for c in ("run", "test", *_TEST_COLUMNS)})

    def summary(self) -> pd.DataFrame:
        """`summary` of the tables these columns come from."""
        # pandas' statistics say nothing of an overflow: neither do these.
        with np.errstate(all="ignore"):
            return self._summary()

    def _summary(self) -> pd.DataFrame:
        group, first, counts = _groups([self._condition, *self._grid.values()])
        names = np.array(self.conditions, dtype=object)
        out = {"condition": names[self._condition[first]]}
        out.update({g: values[first] for g, values in self._grid.items()})
        out["runs"] = counts.astype(np.int64)
        slices = _slices(group, counts)
        for column, _ in SUMMARY_SCORES:
            values = self._scores[column]
            stats = [mean_se_array(values[s]) for s in slices]
            out[f"{column}_mean"] = np.array([m for m, _ in stats], dtype=np.float64)
            out[f"{column}_se"] = np.array([e for _, e in stats], dtype=np.float64)
        if self._tests:
            tested = self.test_scores()
            tests = list(dict.fromkeys(tested["test"]))
            test_group = group[tested["run"].to_numpy() - 1]
            test_code = pd.factorize(tested["test"], sort=False)[0]
            for code, test in enumerate(tests):
                mine = test_code == code
                of = test_group[mine]
                rows = _slices(of, np.bincount(of, minlength=len(counts)))
                for column in SUMMARY_TEST_SCORES:
                    values = tested[column].to_numpy()[mine]
                    stats = [mean_se_array(values[r]) for r in rows]
                    out[f"{test}_{column}_mean"] = np.array([m for m, _ in stats],
                                                           dtype=np.float64)
                    out[f"{test}_{column}_se"] = np.array([e for _, e in stats],
                                                         dtype=np.float64)
        return pd.DataFrame(out)


def _plain_values(values: Sequence, kind: str) -> bool:
    """Whether a grid column of `values` reads back from the CSV as the
    values themselves, in the type the columns are taken in."""
    if kind == csvfile.INT:
        return all(-2 ** 63 <= int(v) < 2 ** 63 for v in values)
    if kind == csvfile.FLOAT:
        return bool(np.isfinite(np.asarray(values, dtype=np.float64)).all())
    return kind == csvfile.BOOL


def _groups(keys: Sequence[np.ndarray]) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """The groups pandas' groupby(sort=False) makes of the rows by `keys`:
    each row's group (numbered in the order groups first appear), each
    group's first row and its number of rows."""
    group = np.zeros(len(keys[0]), dtype=np.int64)
    for key in keys:
        # factorize numbers values as they first appear, as groupby does;
        # the pairs so far with this key numbered again, likewise.
        codes, uniques = pd.factorize(key, sort=False)
        group = pd.factorize(group * len(uniques) + codes, sort=False)[0]
    _, first = np.unique(group, return_index=True)
    return group, first, np.bincount(group)


def _slices(group: np.ndarray, counts: np.ndarray) -> list:
    """Each group's rows, in row order: slices when the groups follow one
    another (a study's runs: condition, then cell), else index arrays."""
    if len(group) < 2 or np.all(group[1:] >= group[:-1]):
        ends = np.cumsum(counts)
        return [slice(int(e - c), int(e)) for e, c in zip(ends, counts)]
    order = np.argsort(group, kind="stable")
    ends = np.cumsum(counts)
    return [order[int(e - c):int(e)] for e, c in zip(ends, counts)]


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


