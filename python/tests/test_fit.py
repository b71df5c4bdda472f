"""Fits: the loss on a hand-computed table, the same candidates on one
thread, on many and on a Dask cluster, resuming, and parameter recovery on a
small design."""

import math

import pytest

import unitlearn
from unitlearn import fit
from unitlearn.cli import main
from unitlearn.study import Condition, Study

WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]


def small_fit(subjects=6, **search):
    design = Study([Condition.artificial("records", WORDS, 300, seed=11, record_words=3)],
                   unitlearn.Params(), subjects=subjects)
    evaluator = fit.ChoiceEvaluator(design, "softmax", 20.0)
    human = fit.HumanTable([
        fit.HumanPoint("toy", "records", "words_vs_part_words", 0.7, 0.02, 20),
        fit.HumanPoint("toy", "records", "words_vs_nonwords", 0.75, 0.03, 20)])
    settings = dict(bounds={"decay": (0.02, 0.1), "tau": (5.0, 40.0)}, grid_points=2,
                    samples=3, seed=3, method="nelder-mead", budget=6, batch=2)
    settings.update(search)
    return fit.Fit(evaluator, human, fit.SearchSettings(**settings), name="toy")


@pytest.mark.parametrize("model,se,expected", [
    # ((0.8 - 0.7) / 0.1)^2 + ((0.5 - 0.6) / 0.05)^2 + 0 = 1 + 4
    ([0.8, 0.5, 0.5], [0.1, 0.05, 0.2], 5.0),
    ([0.8, 0.5, 0.5], None, 0.02),
    ([0.7, 0.6, 0.5], [0.1, 0.05, 0.2], 0.0),
])
def test_loss_on_a_hand_computed_table(model, se, expected):
    assert fit.loss(model, [0.7, 0.6, 0.5], se) == pytest.approx(expected, abs=1e-12)


def test_a_missing_se_makes_the_whole_loss_plain():
    table = fit.HumanTable.from_rows([
        {"experiment": "e", "condition": "c", "test": "t1", "value": 0.7, "se": 0.1},
        {"experiment": "e", "condition": "c", "test": "t2", "value": 0.6, "n": 20},
        {"experiment": "e", "condition": "c", "test": "t3", "source": "direction only"}])
    assert not table.weighted and len(table.fitted) == 2 and table.participants == 20
    assert table.loss([0.8, 0.5]) == pytest.approx(0.02)
    assert fit.human.rmse([0.8, 0.5], [0.7, 0.6]) == pytest.approx(0.1)
    assert math.isnan(fit.human.correlation([0.8, 0.5], [0.7, 0.6]))
    assert fit.human.correlation([1, 2, 4], [2, 4, 8]) == pytest.approx(1.0)


@pytest.mark.parametrize("rows,message", [
    ([{"experiment": "e", "condition": "c", "test": "t", "value": 1, "se": 0}], "se is above 0"),
    ([{"experiment": "e", "condition": "c", "test": "t", "value": "high"}], "value is a number"),
    ([{"experiment": "e", "condition": "c", "test": "t"}], "no point has a value"),
    ([{"experiment": "e", "condition": "c", "test": "t", "value": 1}] * 2, "given twice"),
    ([{"experiment": "e", "test": "t", "value": 1}], "condition is required"),
])
def test_bad_human_tables_are_refused(rows, message):
    with pytest.raises(ValueError, match=message):
        fit.HumanTable.from_rows(rows)


def test_a_temperature_is_fitted_only_under_softmax():
    f = small_fit()
    luce = fit.ChoiceEvaluator(f.evaluator.study, "luce")
    with pytest.raises(ValueError, match="tau is fitted only under the softmax rule"):
        fit.Fit(luce, f.human, f.settings)


def _files(directory):
    return {name: (directory / name).read_bytes()
            for name in ("candidates.csv", "predictions.csv")}


@pytest.fixture(scope="module")
def one_thread(tmp_path_factory):
    out = tmp_path_factory.mktemp("fit-1")
    result = small_fit().run(jobs=1, out=out)
    return result, _files(out)


def test_the_search_visits_every_stage(one_thread):
    result, files = one_thread
    stages = [r.stage for r in result.records]
    assert stages[:4] == ["grid"] * 4 and stages[4:7] == ["lhs"] * 3
    # A budget of 6 loss evaluations, the first being the start itself
    # (already evaluated: not run again).
    assert 1 <= stages.count("nelder-mead-1") <= 5 and len(stages) == 7 + \
        stages.count("nelder-mead-1")
    assert result.best.loss == min(r.loss for r in result.records)
    assert files["candidates.csv"].count(b"\n") == len(result.records) + 1


def test_many_threads_give_the_same_candidates(one_thread, tmp_path):
    small_fit().run(jobs=4, out=tmp_path)
    assert _files(tmp_path) == one_thread[1]


def test_a_dask_cluster_gives_the_same_candidates(one_thread, cluster, tmp_path):
    small_fit().run(client=cluster, out=tmp_path)
    assert _files(tmp_path) == one_thread[1]


def test_a_stopped_fit_resumes_to_the_same_files(one_thread, tmp_path):
    result, files = one_thread
    small_fit().run(jobs=2, out=tmp_path)
    kept = files["candidates.csv"].split(b"\n")
    # Five whole rows and half of the sixth, as a fit killed while writing.
    (tmp_path / "candidates.csv").write_bytes(b"\n".join(kept[:6]) + b"\n" + kept[6][:9])
    again = small_fit().run(jobs=2, out=tmp_path, resume=True)
    assert again.evaluated == len(result.records) - 5
    assert _files(tmp_path) == files
    with pytest.raises(ValueError, match="made by another fit file"):
        small_fit(seed=4).run(out=tmp_path, resume=True)


def test_recovery_finds_the_decay_it_was_made_with():
    # Decay alone at a fixed temperature, over the range where it moves the
    # choices (below about 0.02 they stay at their ceiling).  Tolerance 0.01.
    f = small_fit(subjects=12, bounds={"decay": (0.02, 0.1)}, grid_points=9, samples=0,
                  budget=12, batch=64)
    table = fit.recover(f, [{"decay": 0.04}, {"decay": 0.06}, {"decay": 0.08}], subjects=12)
    assert table["subjects"].tolist() == [12] * 3
    assert table["error"].abs().max() < 0.01, table


# A fit file of one small condition; the tests fill in the rest.
FIT_FILE = """
[fit]
name = "toy"
rule = "softmax"
tau = 20.0
[fit.parameters]
{parameters}
[study]
subjects = {subjects}
[[condition]]
name = "records"
words = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]
tokens = {tokens}
seed = 11
record_words = 3
[search]
{search}
[refine]
{refine}
[[human]]
experiment = "toy"
condition = "records"
test = "words_vs_part_words"
value = 0.7
se = 0.05
n = 4
source = "made up for the test"
{recovery}
"""


def test_the_fit_command_writes_its_report(tmp_path, capsys):
    toml = tmp_path / "fit.toml"
    toml.write_text(FIT_FILE.format(parameters="decay = [0.02, 0.1]", subjects=4, tokens=300,
                                    search="grid_points = 3",
                                    refine='method = "powell"\nbudget = 4',
                                    recovery="[recovery]\ntruths = [{decay = 0.05}]"))
    assert main(["fit", str(toml), "--out", str(tmp_path / "out"), "--jobs", "2"]) == 0
    names = {p.name for p in (tmp_path / "out").iterdir()}
    assert {"candidates.csv", "predictions.csv", "fit.csv", "fit.md", "fit.svg", "fit.png",
            "fit.json", "recovery.csv"} <= names
    text = (tmp_path / "out" / "fit.md").read_text()
    assert "weighted squared error" in text and "Parameter recovery" in text
    assert "best: decay = " in capsys.readouterr().out
    toml.write_text(toml.read_text().replace('rule = "softmax"', 'rule = "luce"')
                    .replace("decay = [0.02, 0.1]", "tau = [1.0, 2.0]"))
    assert main(["fit", str(toml), "--out", str(tmp_path / "bad")]) == 2
    assert "tau is fitted only under the softmax rule" in capsys.readouterr().err


def test_the_readme_fit_runs_as_written(tmp_path):
    import os
    import re
    import subprocess

    from conftest import ROOT
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n## Fitting to human data\n"):readme.index("\n## Baselines\n")]
    command = next(line.strip() for line in section.splitlines()
                   if "-m unitlearn fit examples/fit/" in line)
    assert command.endswith("--out fit-run")
    out = tmp_path / "fit-run"
    done = subprocess.run(command.replace("--out fit-run", f"--out {out}"), shell=True,
                          cwd=ROOT, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "78 candidates" in done.stdout
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    done = subprocess.run(["/usr/bin/python3", "-c", code.replace('"fit-run"', repr(str(out)))],
                          cwd=ROOT, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH="python"))
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("best: decay = ")


def test_the_fits_final_weights_are_the_studys():
    from unitlearn import _native
    from unitlearn.fit.evaluator import _spliced
    design = small_fit().evaluator.study
    tables = design.run(jobs=2, progress=False)
    condition = design.conditions[0]
    units = [*condition.words, *condition.part_words]
    prm = design.planned[0].params.replace(targets=()).to_prm()
    seeds = [design.seed_of(n) for n in range(1, design.subjects + 1)]
    statuses, weights = _native.final_weights(_spliced(prm, seeds), "stream.txt",
                                              condition.stream, [u.encode() for u in units])
    assert statuses == [0] * design.subjects
    items = tables.items.set_index(["run", "unit"])["weight"]
    assert weights == [[items[(run, u)] for u in units] for run in range(1, len(seeds) + 1)]


def test_a_candidates_files_differ_from_to_prm_in_nothing():
    import dataclasses
    from unitlearn.fit.evaluator import _spliced
    evaluator = small_fit().evaluator
    template = evaluator._template({"decay": 0.0213})
    for length in (1, 999, 5461, 16777215):
        base = dataclasses.replace(evaluator.study.params, decay=0.0213, data_file="stream.txt",
                                   report_mode=2, targets=(), stream_length=length)
        assert evaluator._files(template, bytes(length), [1, 2]) == _spliced(
            base.to_prm(), [evaluator.study.seed_of(1), evaluator.study.seed_of(2)])


def test_candidates_whose_runs_fail_rank_last_and_the_fit_goes_on(tmp_path):
    # A match bonus near the largest single overflows a weight and fails
    # every run with status 6: such a candidate has no prediction, not a
    # search's end.
    both = small_fit(bounds={"match_bonus": (0.5, 3e38)}, grid={"match_bonus": [0.5, 3e38]},
                     samples=0, budget=0)
    ranked = both.run(jobs=2, out=tmp_path)
    by_bonus = {r.params["match_bonus"]: r for r in ranked.records}
    assert math.isnan(by_bonus[3e38].loss) and by_bonus[3e38].extra["failed_runs"] == 6
    assert by_bonus[3e38].extra["failed_status"] == 6
    assert math.isfinite(by_bonus[0.5].loss) and by_bonus[0.5].extra["failed_runs"] == 0
    assert ranked.best is by_bonus[0.5]
    line = fit.report.summary_line(both, ranked)
    assert "1 of 2 candidates rank last: some of their runs did not end normally " \
           "(first: status 6)" in line
    # Nothing left to rank: one line, and the candidates kept.
    with pytest.raises(RuntimeError, match=r"no candidate has a loss.*\(first: status 6\)"):
        small_fit(bounds={"match_bonus": (2e38, 3e38)}, grid={"match_bonus": [2e38, 3e38]},
                  samples=0, budget=0).run(jobs=1, out=tmp_path / "none")
    assert (tmp_path / "none" / "candidates.csv").read_text().count("nan") >= 2


def test_counts_are_searched_on_whole_numbers():
    # A count between two whole numbers means nothing to the model: the
    # search gives max_items whole values in every stage (grid points,
    # samples, refinement) within its bounds.
    result = small_fit(bounds={"decay": (0.02, 0.1), "max_items": (3.6, 7.4)}, grid_points=3,
                       samples=4, budget=8).run(jobs=2)
    values = [r.params["max_items"] for r in result.records]
    assert {r.stage for r in result.records} == {"grid", "lhs", "nelder-mead-1"}
    assert all(v == int(v) and 4 <= v <= 7 for v in values)
    assert all(math.isfinite(r.loss) for r in result.records)
    assert small_fit().settings.whole == () and \
        "whole" not in small_fit().settings.describe()


@pytest.mark.parametrize("value,expected", [(4.5, 4.0), (5.5, 6.0), (3.2, 4.0), (7.9, 7.0)])
def test_a_whole_value_rounds_halves_to_even_within_the_bounds(value, expected):
    from unitlearn.fit.search import _whole
    assert _whole(value, 3.6, 7.4) == expected


def test_whole_bounds_must_hold_a_whole_number():
    with pytest.raises(ValueError, match="no whole number lies within"):
        fit.SearchSettings(bounds={"max_items": (4.2, 4.8)}, samples=2, whole=("max_items",))


MAX_ITEMS = ("max_items is a whole number from 1 to 10 (the scan for a unit has slots 1 to 10: "
             "a value past them stops every run)")


@pytest.mark.parametrize("search,message", [
    ({"bounds": {"max_items": (0.0, 6.0)}},
     f"bounds of max_items: [0, 6] reach below 1; {MAX_ITEMS}"),
    ({"bounds": {"max_items": (-3.0, 0.5)}},
     f"bounds of max_items: [-3, 0.5] reach below 1; {MAX_ITEMS}"),
    ({"bounds": {"max_items": (5.0, 11.0)}},
     f"bounds of max_items: [5, 11] reach above 10; {MAX_ITEMS}"),
    ({"bounds": {"decay": (0.02, 0.1), "max_items": (1.0, 10.5)}},
     f"bounds of max_items: [1, 10.5] reach above 10; {MAX_ITEMS}"),
    ({"bounds": {"max_items": (2.0, 6.0)}, "grid": {"max_items": [2, 11]}},
     f"grid of max_items: 11 is outside 1 to 10; {MAX_ITEMS}"),
    ({"bounds": {"max_items": (2.0, 6.0)}, "grid": {"max_items": [0, 6]}},
     f"grid of max_items: 0 is outside 1 to 10; {MAX_ITEMS}"),
    # A grid's values are taken as they are: a count's must be whole.
    ({"bounds": {"max_items": (2.0, 6.0)}, "grid": {"max_items": [2.5]}},
     f"grid of max_items: 2.5 is not a whole number; {MAX_ITEMS}"),
    ({"bounds": {"min_units": (1.0, 3.0)}, "grid": {"min_units": [1, 1.5]}},
     "grid of min_units: 1.5 is not a whole number; min_units is a count, searched on whole "
     "numbers"),
    ({"bounds": {"max_units": (1.0, 4.0)}, "grid": {"max_units": [float("inf")]}},
     "grid of max_units: inf is not a whole number; max_units is a count, searched on whole "
     "numbers"),
    ({"bounds": {"decay": (0.02, 0.1)}, "grid": {"decay": ["0.05"]}},
     "grid of decay: '0.05' is not a number"),
])
def test_a_search_giving_a_count_what_the_model_cannot_take_is_refused(search, message):
    with pytest.raises(ValueError) as refused:
        small_fit(grid_points=None, samples=2, **search)
    assert str(refused.value) == message


@pytest.mark.parametrize("search", [
    {"bounds": {"max_items": (1.0, 10.0)}},
    # The search rounds within the bounds: 4 to 7.
    {"bounds": {"max_items": (3.6, 7.4)}},
    {"bounds": {"max_items": (1.0, 10.0)}, "grid": {"max_items": [1, 10.0]}},
    # Sizes below 1 and min_units above max_units run: the model says what
    # percepts then take.
    {"bounds": {"min_units": (0.0, 3.0), "max_units": (0.0, 3.0)}},
    {"bounds": {"min_units": (1.0, 5.0), "max_units": (1.0, 5.0)},
     "grid": {"min_units": [-1, 5], "max_units": [0, 2]}},
    # Not a count: any number.
    {"bounds": {"decay": (0.02, 0.1)}, "grid": {"decay": [0.0213, 0.05]}},
])
def test_a_search_within_the_models_limits_is_accepted(search):
    assert small_fit(grid_points=None, samples=2, **search).settings.bounds


def test_the_ends_of_max_items_range_run():
    result = small_fit(bounds={"max_items": (1.0, 10.0)}, grid={"max_items": [1, 10]},
                       samples=0, budget=0).run(jobs=2)
    assert [r.params["max_items"] for r in result.records] == [1.0, 10.0]
    assert all(math.isfinite(r.loss) and r.extra["failed_runs"] == 0 for r in result.records)


@pytest.mark.parametrize("parameters,search,recovery,message", [
    ("max_items = [0, 6]", "grid_points = 2", "",
     f"bounds of max_items: [0, 6] reach below 1; {MAX_ITEMS}"),
    ("max_items = [1, 10]", "grid = {max_items = [4, 11]}", "",
     f"grid of max_items: 11 is outside 1 to 10; {MAX_ITEMS}"),
    ("max_items = [1, 10]", "grid_points = 2", "[recovery]\ntruths = [{max_items = 11}]",
     f"recovery truth 1: max_items: 11 is outside 1 to 10; {MAX_ITEMS}"),
    # Before the fit runs, not after it.
    ("max_items = [1, 10]\ndecay = [0.01, 0.1]", "grid_points = 2",
     "[recovery]\ntruths = [{decay = 0.05}]", "recovery truth 1: no value for ['max_items']"),
])
def test_the_fit_command_refuses_what_the_model_cannot_take_in_one_line(tmp_path, capsys,
                                                                        parameters, search,
                                                                        recovery, message):
    toml = tmp_path / "fit.toml"
    toml.write_text(FIT_FILE.format(parameters=parameters, subjects=2, tokens=60, search=search,
                                    refine='method = "none"', recovery=recovery))
    assert main(["fit", str(toml), "--out", str(tmp_path / "out")]) == 2
    assert capsys.readouterr().err == f"{toml}: {message}\n"
    assert not (tmp_path / "out").exists()


def test_the_fit_command_runs_a_good_max_items_fit(tmp_path, capsys):
    toml = tmp_path / "fit.toml"
    toml.write_text(FIT_FILE.format(parameters="max_items = [1, 10]", subjects=2, tokens=60,
                                    search="grid = {max_items = [1, 6, 10]}",
                                    refine='method = "none"', recovery=""))
    assert main(["fit", str(toml), "--out", str(tmp_path / "out"), "--jobs", "2"]) == 0
    assert "3 candidates" in capsys.readouterr().out
