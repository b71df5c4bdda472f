"""The summary of a study written into a directory, made from the columns
kept as the chunks came: the same bytes as the summary of the tables read
back (the reference), and the tables read back where the columns cannot
stand for them."""

import json
import math
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import unitlearn
from unitlearn import test_phase
from unitlearn.study import Condition, Study, core, csvfile
from unitlearn.study.summary import mean_se, mean_se_array, summary

WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]
TESTS = [{"name": "w-pw", "targets": "words", "foils": "part_words", "trials": 8},
         {"name": "w-nw", "targets": "words", "foils": "nonwords"}]


def _values(n, seed, nan_every=0, scale=1.0):
    rng = np.random.default_rng(seed)
    values = rng.standard_normal(n) * scale + rng.standard_normal() * 1e3 * scale
    if nan_every:
        values[::nan_every] = np.nan
    return values


@pytest.mark.parametrize("values", [
    np.array([]), np.array([np.nan]), np.array([2.5]), np.array([np.nan, 3.0]),
    np.array([0.1, 0.2]), np.array([-0.0, 0.0, -0.0]), np.array([1e300, 3e300, -2e300]),
    *[_values(n, n) for n in (3, 7, 8, 9, 16, 127, 128, 129, 1000, 8191, 8193, 20000)],
    _values(300, 1, nan_every=3), _values(5000, 2, nan_every=17, scale=1e-9),
    np.full(40, 0.1)], ids=lambda v: f"{len(v)} values")
def test_the_summary_s_mean_and_se_are_pandas_bits(values):
    expected = mean_se(pd.Series(values))
    with np.errstate(all="ignore"):  # as the summary makes them
        got = mean_se_array(values)
        # also from the middle of a longer array, as the summary takes a group
        padded = np.concatenate([[7.0, np.nan, 1.5], values, [4.0]])
        inside = mean_se_array(padded[3:3 + len(values)])
    for pair in (got, inside):
        assert [x.hex() if not math.isnan(x) else "nan" for x in pair] == \
            [x.hex() if not math.isnan(x) else "nan" for x in expected]


def conditions(odd=False, tested=False):
    out = [Condition.artificial("continuous", WORDS, 200, seed=3),
           Condition.artificial("records", WORDS[:3], 150, seed=9, record_words=4)]
    if not tested:
        # no gold tokens (nor part-words to test): the segmentation scores
        # are missing (NaN)
        out.append(Condition("no-tokens", b"bi/ku/ta/do/ra/pe/" * 20 + b"/", ["bi/ku/ta/"]))
    if odd:
        out.append(Condition.artificial('odd, "quoted"', WORDS, 100, seed=4))
    return out


# (study settings, whether the columns stand for the files)
CASES = {
    "no grid": (dict(subjects=5), True),
    "a float grid and a whole-number one": (
        dict(grid={"max_units": [2, 3], "decay": [1, 0.025]}, subjects=4), True),
    "one subject": (dict(grid={"decay": [0.02, 0.04]}, subjects=1), True),
    "a test phase": (dict(grid={"decay": [0.02, 0.04]}, subjects=4, tests=TESTS), True),
    "a condition named with a comma and quotes": (
        dict(grid={"decay": [0.02, 0.04]}, subjects=3, odd=True), False),
}


@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("jobs", [1, 3])
def test_the_summary_is_that_of_the_tables_read_back(case, jobs, tmp_path, monkeypatch):
    settings, fast = CASES[case]
    settings = dict(settings)
    study = Study(conditions(settings.pop("odd", False), "tests" in settings),
                  unitlearn.Params(), **settings)
    kept = []
    made = study._summary_columns
    monkeypatch.setattr(study, "_summary_columns",
                        lambda chunks: kept.append(made(chunks)) or kept[-1])
    study.run(jobs=jobs, progress=False, out=tmp_path)
    assert kept[0].complete() == fast
    tables = Study.load(tmp_path).tables
    grid = list(study.grid)
    expected = csvfile.old_path(summary(tables, grid))
    assert (tmp_path / "summary.csv").read_bytes() == expected
    assert study.failed == int((tables.runs["status"] != 0).sum())
    if "tests" in settings:
        tested = test_phase.summarize(tables.test_scores, tables.runs, ["condition", *grid])
        assert (tmp_path / "test_summary.csv").read_bytes() == csvfile.old_path(tested)
    else:
        assert not (tmp_path / "test_summary.csv").exists()


def test_a_resumed_study_s_summary_is_read_from_its_files(tmp_path, monkeypatch):
    settings = dict(grid={"decay": [0.02, 0.04]}, subjects=6, tests=TESTS)
    whole = Study(conditions(tested=True), unitlearn.Params(), **settings)
    whole.run(jobs=2, progress=False, out=tmp_path / "whole")
    # Stopped after its first chunks: the resume runs only the others.
    stopped = Study(conditions(tested=True), unitlearn.Params(), **settings)
    written = core._written

    def stop_early(output, produced, collected):
        def some():
            for n, item in enumerate(produced):
                if n == 2:
                    raise KeyboardInterrupt
                yield item
        written(output, some(), collected)
    monkeypatch.setattr(core, "_written", stop_early)
    with pytest.raises(core.StudyInterrupted):
        stopped.run(jobs=1, progress=False, out=tmp_path / "resumed")
    monkeypatch.setattr(core, "_written", written)
    resumed = Study(conditions(tested=True), unitlearn.Params(), **settings)
    resumed.run(jobs=2, progress=False, resume=tmp_path / "resumed")
    assert any("resumed: 2 of" in note for note in resumed.notes)
    for name in ("summary.csv", "test_summary.csv", "study.json", "runs.csv", "scores.csv"):
        assert (tmp_path / "resumed" / name).read_bytes() == \
            (tmp_path / "whole" / name).read_bytes(), name
    pd.testing.assert_frame_equal(resumed.summary, whole.summary, check_exact=True)


def test_a_saved_study_s_summary_is_that_of_its_tables(tmp_path):
    study = Study(conditions(tested=True), unitlearn.Params(), grid={"decay": [0.02, 0.04]},
                  subjects=4, tests=TESTS)
    tables = study.run(jobs=2, progress=False)
    study.save(tmp_path)
    expected = csvfile.old_path(summary(tables, ["decay"]))
    assert (tmp_path / "summary.csv").read_bytes() == expected
    assert Path(tmp_path / "test_summary.csv").read_bytes() == csvfile.old_path(
        test_phase.summarize(tables.test_scores, tables.runs, ["condition", "decay"]))


@pytest.mark.parametrize("seed", range(4))
def test_the_groups_are_those_of_pandas_groupby(seed):
    from unitlearn.study.summary import _groups, _slices
    rng = np.random.default_rng(seed)
    keys = [rng.integers(0, 3, 200), rng.choice([0.5, -1.25, 2.0], 200),
            rng.integers(0, 2, 200).astype(bool)]
    if seed % 2:
        keys = [np.sort(k) for k in keys[:1]] + keys[1:2]  # groups that follow one another
    frame = pd.DataFrame({str(n): k for n, k in enumerate(keys)})
    # in the order summary() meets them
    expected = [g.index.tolist() for _, g in frame.groupby(list(frame.columns), sort=False)]
    group, first, counts = _groups(keys)
    assert [np.arange(len(group))[s].tolist() for s in _slices(group, counts)] == expected
    assert first.tolist() == [e[0] for e in expected]


class _Whole(int):
    pass


@pytest.mark.parametrize("value", [
    {}, [], (), {"a": [], "b": {}, "c": ()}, [[[]]], [1, -2, 2.5, -0.0, "x", None, True, False],
    {"é\u2028\x00\"\\\t/": ["\ud800", "\U0001f600", float("nan"), float("inf"),
                            -float("inf"), 1e300, 5e-324, 10 ** 30]},
    (1, (2, [3, {"q": ()}])), {"chunks": [[1, 4], [5, 9]], "tables": {"runs": {
        "chunks": [[120, 33, "ab" * 32], [153, 40, "cd" * 32]]}}},
    # left to json.dumps: keys that are no text, a subclass, a type json refuses
    {1: 2}, {"a": {1.5: [1], None: 2, True: 3}}, {"x": _Whole(3)}, [1, {2}]],
    ids=repr)
def test_the_manifest_s_bytes_are_json_dumps_indented(value):
    from unitlearn.study import jsonfile
    try:
        expected = (json.dumps(value, indent=1) + "\n").encode("utf-8")
    except TypeError as error:
        with pytest.raises(TypeError, match=str(error)):
            jsonfile.dumps(value)
        return
    assert jsonfile.dumps(value) == expected


def test_a_study_s_manifest_is_written_as_json_dumps_writes_it(tmp_path):
    study = Study(conditions(), unitlearn.Params(), grid={"decay": [0.02, 0.04]}, subjects=3)
    study.run(jobs=2, progress=False, out=tmp_path)
    data = (tmp_path / "study.json").read_bytes()
    assert data == (json.dumps(json.loads(data), indent=1) + "\n").encode("utf-8")
