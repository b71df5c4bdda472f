"""Studies: the same tables on one thread, on every core and on a real Dask
cluster; runs redone alone; seeds that alias refused; saved and loaded."""

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pandas as pd
import pytest

import unitlearn
from unitlearn import study as study_module
from unitlearn.study import Condition, Study

PYTHON_DIR = Path(unitlearn.__file__).absolute().parent.parent
WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]


def small_study(**changes):
    conditions = [
        Condition.artificial("continuous", WORDS, 240, seed=11),
        Condition.artificial("records", WORDS, 240, seed=11, record_words=10),
        Condition.artificial("short-records", WORDS[:3], 240, seed=5, record_words=3),
    ]
    settings = dict(grid={"decay": [0.01, 0.04]}, subjects=5)
    settings.update(changes)
    return Study(conditions, unitlearn.Params(), **settings)


@pytest.fixture(scope="module")
def one_thread():
    study = small_study()
    return study, study.run(jobs=1, progress=False)


def test_the_plan_is_conditions_then_cells_then_subjects(one_thread):
    study, tables = one_thread
    runs = tables.runs
    assert runs["run"].tolist() == list(range(1, 31))
    assert runs["condition"].tolist() == ["continuous"] * 10 + ["records"] * 10 + \
        ["short-records"] * 10
    assert runs["decay"].tolist()[:10] == [pytest.approx(0.01)] * 5 + [pytest.approx(0.04)] * 5
    assert runs["subject"].tolist() == list(range(1, 6)) * 6
    assert runs["seed"].tolist() == list(range(1, 6)) * 6
    assert (runs["status"] == 0).all() and runs["complete"].all()
    assert (runs["steps"] > 0).all()
    # every gold unit has a learning curve of ten tenths in every run
    per_run = tables.curves.groupby("run").size()
    expected = {c.name: 10 * len(c.targets) for c in study.conditions}
    assert per_run.tolist() == [expected[c] for c in runs["condition"]]
    assert set(tables.curves["kind"]) == {"word", "part-word", "nonword"}


def test_all_cores_give_the_same_tables(one_thread):
    study, tables = one_thread
    again = small_study().run(jobs=os.cpu_count(), progress=False)
    assert again.differences(tables) == []


def test_a_run_redone_alone_gives_the_same_bytes(one_thread):
    study, tables = one_thread
    fresh = small_study()
    for run in (1, 17, 30):
        result = fresh.rerun(run)
        digest = hashlib.sha256(bytes(result.raw)).hexdigest()
        assert digest == tables.runs.loc[run - 1, "result_sha256"]


@pytest.mark.parametrize("changes", [
    {},
    {"grid": {"decay": [0.01, 0.04], "threshold": [0.5, 1.0, 2.5]}, "subjects": 3,
     "first_seed": 40000, "seed_step": 1234},
    {"grid": {}, "subjects": 4, "first_seed": 65000, "seed_step": 7},
])
def test_each_run_s_parameter_file_is_its_params_file(changes):
    # The study makes one parameter file per condition and cell and changes
    # only the seed line; every run's must be the bytes of its own Params.
    study = small_study(**changes)
    assert study.parameter_files() == [job.params.to_prm() for job in study.planned]


def test_seeds_that_alias_are_refused():
    with pytest.raises(ValueError, match="subject 2 and subject 1 would be the same run"):
        small_study(first_seed=3, seed_step=65537)
    with pytest.raises(ValueError, match="generator start 0"):
        small_study(first_seed=0)


@pytest.mark.parametrize("grid, words", [
    ({"speed": [1]}, "is no parameter"),
    ({"seed": [1, 2]}, "set by the study itself"),
    ({"decay": []}, "has no values"),
])
def test_a_grid_names_parameters_the_study_may_vary(grid, words):
    with pytest.raises(ValueError, match=words):
        small_study(grid=grid)


def test_saved_and_loaded(one_thread, tmp_path):
    study, tables = one_thread
    study.save(tmp_path)
    manifest = json.loads((tmp_path / "study.json").read_text())
    assert manifest["program_version"] == unitlearn.version()
    assert manifest["runs"] == 30
    assert [c["name"] for c in manifest["conditions"]] == ["continuous", "records",
                                                            "short-records"]
    loaded = Study.load(tmp_path)
    assert loaded.tables.differences(tables) == []
    assert [s.params for s in loaded.planned] == [s.params for s in study.planned]
    # the loaded study redoes its runs with the saved streams
    assert hashlib.sha256(bytes(loaded.rerun(12).raw)).hexdigest() == \
        tables.runs.loc[11, "result_sha256"]

    stream = tmp_path / "conditions" / "records.txt"
    stream.write_bytes(stream.read_bytes().replace(b"bi/", b"bu/", 1))
    with pytest.raises(ValueError, match="records.txt: its checksum"):
        Study.load(tmp_path)


# --- A real Dask cluster on this machine (the `cluster` fixture: conftest) -----


def test_a_dask_cluster_gives_the_same_tables(one_thread, cluster):
    study, tables = one_thread
    workers = cluster.scheduler_info()["workers"]
    assert sorted(w["name"] for w in workers.values()) == ["worker-1", "worker-2"]
    on_cluster = small_study().run(client=cluster, progress=False)
    assert on_cluster.differences(tables) == []
    # the runs went to the workers' processes, not to this one
    assert cluster.run(lambda: os.getpid()).keys() == workers.keys()
    assert os.getpid() not in cluster.run(lambda: os.getpid()).values()


def test_the_summary_is_mean_and_se_across_subjects(one_thread):
    study, tables = one_thread
    summary = study_module.summary(tables, ["decay"])
    assert summary["runs"].tolist() == [5] * 6
    for score in ("boundary_noedge_fscore", "word_minus_part_word"):
        first = tables.scores[tables.runs["run"].isin(range(1, 6))][score]
        assert summary.loc[0, f"{score}_mean"] == pytest.approx(first.mean())
        assert summary.loc[0, f"{score}_se"] == pytest.approx(first.std(ddof=1) / 5 ** 0.5)


def test_the_summary_holds_the_test_phase_per_test(tmp_path):
    tests = [{"name": "w-pw", "targets": "words", "foils": "part_words", "trials": 8},
             {"name": "w-nw", "targets": "words", "foils": "nonwords"}]
    study = Study([Condition.artificial("c", WORDS, 300, seed=3)], unitlearn.Params(), grid={"decay": [0.02, 0.04]}, subjects=3, tests=tests)
    study.run(jobs=2, out=tmp_path / "out")
    written = pd.read_csv(tmp_path / "out" / "summary.csv")
    tables = study.tables
    assert list(written.columns[-8:]) == [
        f"{test}_{score}_{part}" for test in ("w-pw", "w-nw")
        for score in ("proportion_correct", "discrimination") for part in ("mean", "se")]
    for cell, decay in enumerate((0.02, 0.04)):
        runs = tables.runs[tables.runs["decay"] == decay]["run"]
        for test in ("w-pw", "w-nw"):
            rows = tables.test_scores[tables.test_scores["run"].isin(runs)
                                      & (tables.test_scores["test"] == test)]
            for score in ("proportion_correct", "discrimination"):
                values = rows[score]
                assert len(values) == 3
                assert written.loc[cell, f"{test}_{score}_mean"] == pytest.approx(values.mean())
                assert written.loc[cell, f"{test}_{score}_se"] == pytest.approx(
                    values.std(ddof=1) / 3 ** 0.5)


def test_units_of_any_bytes_survive_save_and_load(tmp_path):
    # Items holding a line feed, a comma, a quote and a byte that is no UTF-8.
    words = ["a\nb/c,d/", 'e"f/g\xe9h/'.encode("latin-1").decode("utf-8", "surrogateescape")]
    stream = (("a\nb/c,d/" * 3 + 'e"f/g\xe9h/' * 2) * 4 + "/").encode("latin-1")
    tokens = (["a\nb/c,d/"] * 3 + [words[1]] * 2) * 4
    condition = Condition("odd", stream, words, part_words=["c,d/a\nb/"], tokens=tokens)
    study = Study([condition], unitlearn.Params(), subjects=2)
    tables = study.run(jobs=2, progress=False)
    assert (tables.runs["status"] == 0).all()
    assert set(words) <= set(tables.lexicons["unit"])
    study.save(tmp_path)
    assert Study.load(tmp_path).tables.differences(tables) == []


def test_the_recorder_sees_what_the_observer_sees_and_tenths_are_the_curve_columns():
    language = unitlearn.streams.artificial_language(WORDS, 300, seed=3, record_words=7)
    params = unitlearn.Params(seed=77, targets=language.words)
    seen = []

    def observe(step):
        seen.append((step.chars_read, step.percept_units, dict(step.lexicon())))

    observed = unitlearn.run(params, language.data, observe=observe)
    recorder = unitlearn._native.PerceptRecorder()
    recorded = unitlearn.run(params, language.data, observe=recorder)
    assert recorded.raw == observed.raw
    assert recorder.steps() == [(read, units) for read, units, _ in seen]

    # The curves' tenths, rebuilt from the steps' weights by step_tenths.
    import numpy as np
    from unitlearn import evaluate
    tenths = evaluate.step_tenths([read for read, _, _ in seen], len(language.data))
    curves = observed.curves
    for target in language.words:
        sums = {t: np.float32(0) for t in range(1, 11)}
        steps = {t: 0 for t in range(1, 11)}
        for (_, _, lexicon), tenth in zip(seen, tenths):
            weight = np.float32(lexicon.get(target, 0.0))
            if weight > 1:
                sums[tenth] = np.float32(sums[tenth] + weight)
            steps[tenth] += 1
        want = [float(np.float32(sums[t] / np.float32(steps[t]))) for t in range(1, 11)]
        got = curves[curves["target"] == target].sort_values("tenth")["value"].tolist()
        assert got == pytest.approx(want, rel=1e-6)


def test_a_study_file_with_a_text_condition(tmp_path):
    (tmp_path / "talk.txt").write_text("bi-ku ta-do\nta-do bi-ku ra\n" * 20)
    (tmp_path / "s.toml").write_text(
        '[study]\nsubjects = 2\nfirst_seed = 100\nseed_step = 7\n'
        '[params]\nthreshold = 1.5\n'
        '[grid]\nmax_units = [2, 3]\n'
        '[[condition]]\nname = "talk"\ntext = "talk.txt"\nitems = "syllables"\nitem_sep = "-"\n')
    study = study_module.from_toml(tmp_path / "s.toml")
    assert study.name == "s"
    condition = study.conditions[0]
    assert condition.words == ("bi/ku/", "ta/do/", "ra/")
    assert condition.record_ends[:2] == (4, 9)
    tables = study.run(jobs=2, progress=False)
    assert tables.runs["seed"].tolist() == [100, 107, 100, 107]
    assert tables.runs["max_units"].tolist() == [2, 2, 3, 3]
    assert [s.params.threshold for s in study.planned] == [1.5] * 4
    assert (tables.runs["status"] == 0).all()
    assert tables.segmentation["tenth"].max() == 10


def test_the_tables_hold_the_weights_the_run_held(one_thread):
    # The result file writes weights to 7 digits; the tables keep the singles.
    study, tables = one_thread
    result = study.rerun(8)
    lexicon = tables.lexicons[tables.lexicons["run"] == 8]
    assert lexicon["unit"].tolist() == result.lexicon["unit"].tolist()
    assert lexicon["weight"].tolist() == pytest.approx(result.lexicon["weight"].tolist(),
                                                       rel=5e-7)
    curves = tables.curves[tables.curves["run"] == 8]
    assert curves["value"].tolist() == result.curves["value"].tolist()
    assert curves["target"].tolist() == result.curves["target"].tolist()


@pytest.mark.parametrize("text, words", [
    ('[study]\nsubject = 3\n', "[study] unknown keys ['subject']"),
    ('[evaluation]\ntop = 3\n', "[evaluation] unknown keys ['top']"),
    ('[params]\nseed = 3\n', "[params] 'seed' is no parameter a study may set"),
    ('[[condition]]\nname = "a"\nwords = [["a", "b"]]\ntokens = 5\n', "needs 'seed'"),
    ('[[condition]]\nname = "a"\ntext = "t.txt"\nrecord_words = 3\n',
     "unknown keys ['record_words'] for a text"),
    ('[[condition]]\nwords = [["a", "b"]]\n', "every [[condition]] needs a name"),
    ('[conditions]\n', "unknown tables ['conditions']"),
])
def test_study_files_with_slips_are_refused(tmp_path, text, words):
    (tmp_path / "s.toml").write_text(text)
    with pytest.raises(ValueError, match=re.escape(words)):
        study_module.from_toml(tmp_path / "s.toml")


# --- The library's threads, kept from study to study --------------------------


def test_a_study_left_midway_then_studies_at_once_give_the_same_tables(one_thread):
    # A study left after its first chunk (as Ctrl+C leaves it) does not keep
    # its runner; two studies at once each have a runner of their own.
    import threading

    from unitlearn.study import runners

    study, tables = one_thread
    left = runners.on_threads(study._plan, study._plan.chunks(), 3)
    next(left)
    left.close()
    got = [None, None]

    def run(k):
        got[k] = small_study().run(jobs=3, progress=False)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert got[0].differences(tables) == [] and got[1].differences(tables) == []
    assert small_study().run(jobs=3, progress=False).differences(tables) == []


def test_a_child_made_by_fork_runs_studies_on_threads_of_its_own(one_thread):
    # The runner kept by the parent has no threads in the child: the child
    # starts its own (with the parent's, it would wait for ever).
    study, tables = one_thread
    small_study().run(jobs=2, progress=False)  # a runner kept in this process
    child = os.fork()
    if child == 0:
        signal.alarm(60)
        ok = small_study().run(jobs=2, progress=False).differences(tables) == []
        os._exit(0 if ok else 1)
    _, status = os.waitpid(child, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, status
