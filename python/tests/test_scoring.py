"""A batch of runs made and scored in the library equals the plain form
(scoring.run_batch_reference, scored in Python) column for column, bit for
bit, on a table of fixtures and on a generated study (there through the CSV
bytes too); the batch runs without the interpreter lock."""

import threading

import numpy as np
import pandas as pd
import pytest

import unitlearn
from unitlearn import designs, scoring
from unitlearn import study as study_module
from unitlearn.study import Condition, Study, csvfile

# The hand-computed language of test_evaluate: three words, two records.
GOLD_TOKENS = ["ab/cd/", "ef/", "gh/ij/", "ef/", "ab/cd/"]
HAND = dict(stream=b"ab/cd/ef/gh/ij//ef/ab/cd//", words=("ab/cd/", "ef/", "gh/ij/"),
            part_words=("cd/ef/", "ef/gh/"), nonwords=("ab/ef/",), tokens=GOLD_TOKENS)
WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]


def expect_same_columns(got: dict, want: dict):
    """Same tables, columns in order, types, and values (floats bit for bit,
    missing values where the reference has them)."""
    assert list(got) == list(want)
    for table in want:
        assert list(got[table]) == list(want[table]), table
        for column, expected in want[table].items():
            value = got[table][column]
            where = f"{table}.{column}"
            assert type(value) is type(expected), where
            if isinstance(expected, np.ndarray):
                assert (value.dtype, value.shape) == (expected.dtype, expected.shape), where
                if expected.dtype == object:
                    assert [type(v) for v in value] == [type(v) for v in expected], where
                    assert all(v is w or v == w for v, w in zip(value, expected)), where
                elif expected.dtype.kind == "f":
                    assert value.tobytes() == expected.tobytes(), where
                else:
                    assert np.array_equal(value, expected), where
            elif isinstance(expected, pd.arrays.IntegerArray):
                assert value.dtype == expected.dtype, where
                assert value.isna().tolist() == expected.isna().tolist(), where
                assert value.fillna(0).tolist() == expected.fillna(0).tolist(), where
            else:
                assert value == expected, where


QUOTED = Condition(
    name='quoted, "odd"', stream=b'q"x/r\rs/t,u/q"x//r\rs/t,u/q"x//',
    words=('q"x/', "r\rs/t,u/"), part_words=("r\rs/",), nonwords=("t,u/r\rs/",),
    tokens=('q"x/', "r\rs/t,u/", 'q"x/', "r\rs/t,u/", 'q"x/'))


def plan(condition, params=None, grid=None, subjects=3, **evaluation):
    study = Study([condition], params or unitlearn.Params(), grid=grid, subjects=subjects,
                  **evaluation)
    return study.planned, study.parameter_files()


def condition(name="hand", **fields):
    return Condition(name=name, **{**HAND, **fields})


FIXTURES = {
    "hand-computed language": (condition(), {}, {}),
    "threshold 0 and short percepts": (
        condition(), {"threshold": 0.0, "max_units": 2, "decay": 0.05}, {}),
    # Cut short: the runs take only part of the stream, which alone is scored.
    "stream length short of the stream": (condition(), {"stream_length": 12}, {}),
    "many tenths": (condition(stream=HAND["stream"] * 8, tokens=GOLD_TOKENS * 8),
                    {"max_units": 1}, {}),
    # The data file ends before the stream length: 62, steps scored, no lexicon.
    "failure: the stream ends early": (condition(), {"stream_length": 40}, {}),
    # Stopped at the first pass (no step at all).
    "failure: max items 0": (condition(), {"max_items": 0}, {}),
    "no gold tokens": (condition(tokens=()), {}, {}),
    "no part-words (word minus part-word NaN)": (condition(part_words=()), {}, {}),
    "no gold units at all": (condition(words=(), part_words=(), nonwords=(), tokens=()), {}, {}),
    "a gold unit listed twice": (condition(words=("ab/cd/", "ef/", "ab/cd/")), {}, {}),
    "preloaded lexicon with a unit held twice": (
        condition(), {"preload": (("ab/cd/", 5.0), ("ef/", 0.5), ("ab/cd/", 3.0), ("zz/", 2.0)),
                      "decay": 0.01}, {}),
    # No step: the run ends at once (no targets, no stream); no lexicon.
    "no step and a preloaded lexicon": (
        condition(words=(), part_words=(), nonwords=(), tokens=()),
        {"stream_length": 0, "preload": (("ab/", 2.0),)}, {}),
    "lexicon top 2": (condition(), {}, {"lexicon_top": 2}),
    "lexicon top 0": (condition(), {}, {"lexicon_top": 0}),
    "lexicon top -2 (a slice)": (condition(), {}, {"lexicon_top": -2}),
    "lexicon top beyond the lexicon": (condition(), {}, {"lexicon_top": 10 ** 30}),
    "lexicon threshold 2.5": (condition(), {}, {"lexicon_threshold": 2.5}),
    "top k 1": (condition(), {}, {"top_k": 1}),
    "top k 1.5": (condition(), {}, {"top_k": 1.5}),
    # Items holding line ends and undecodable bytes: texts are bytes seen
    # through surrogates, in the stream, the gold lists and the lexicon.
    "line ends and undecodable bytes": (
        Condition(name="bytes", stream=b"a\r\nb/\xffc/d,e/a\r\nb//\xffc/d,e/a\r\nb//",
                  words=("a\r\nb/\udcffc/", "d,e/"), part_words=("\udcffc/d,e/",),
                  nonwords=("d,e/a\r\nb/",),
                  tokens=("a\r\nb/\udcffc/", "d,e/", "a\r\nb/", "\udcffc/d,e/", "a\r\nb/")),
        {}, {}),
    # Quotes, a lone carriage return and commas in the items: texts the CSV
    # quotes.
    "quotes and a lone carriage return": (QUOTED, {}, {}),
    # One batch holding runs that fail (no step; the stream ends early) and
    # runs that end normally: tables of unequal parts, some empty.
    "failed and complete runs in one batch": (
        condition(), {}, {"grid": {"max_items": [0, 6], "stream_length": [40, 26]}}),
    # A word that its bytes do not give back (escapes of a valid UTF-8
    # sequence): taken by the plain form.
    "a gold word its bytes do not give back": (
        condition(words=("ab/cd/", "\udcc3\udca9/")), {}, {}),
    "a bundled-size language in records": (
        Condition.artificial("records", WORDS, 120, seed=4, record_words=5),
        {"decay": 0.02}, {}),
    "a continuous bundled-size language, a grid": (
        Condition.artificial("continuous", WORDS, 120, seed=9),
        {}, {"grid": {"threshold": [0.5, 1.0], "max_units": [1, 3]}}),
    # The test phase on each run's final lexicon, beside the scores.
    "a test phase": (
        Condition.artificial("tested", WORDS, 120, seed=5), {},
        {"tests": [{"name": "w-pw", "targets": "words", "foils": "part_words", "trials": 6},
                   {"name": "w-nw", "targets": "words", "foils": "nonwords"}]}),
    "a test phase, failed runs": (
        Condition.artificial("tested", WORDS, 120, seed=5), {"stream_length": 10 ** 6},
        {"tests": [{"name": "w-nw", "targets": "words", "foils": "nonwords"}],
         "test_rule": "parse"}),
    # Sub-units are a gold kind the library does not place.
    "a design with sub-units": (
        Condition.from_design("subunits", designs.Design(
            words=["bi-ku-ta", "do-ra", "lu-go-mi-ne"], tokens=60, sub_units=True), seed=2), {},
        {"tests": [{"name": "w-su", "targets": "words", "foils": "sub_units"}],
         "test_rule": "softmax", "test_tau": 0.5}),
}


# What the library leaves to the plain form.
TAKEN_BY_THE_PLAIN_FORM = {"a gold word its bytes do not give back", "a design with sub-units"}


@pytest.mark.parametrize("name", list(FIXTURES))
def test_the_library_scores_a_batch_as_the_plain_form_does(name, monkeypatch):
    cond, params, settings = FIXTURES[name]
    jobs, prms = plan(cond, unitlearn.Params(**params), **settings)
    want = scoring.run_batch_reference(jobs, cond, prms)
    taken = []
    plain = scoring.run_batch_reference
    monkeypatch.setattr(scoring, "run_batch_reference",
                        lambda *args: taken.append(1) or plain(*args))
    got = scoring.run_batch(jobs, cond, prms)
    assert bool(taken) == (name in TAKEN_BY_THE_PLAIN_FORM)
    expect_same_columns(got, want)


def test_the_fixtures_reach_the_cases_they_are_for():
    def batch(name):
        cond, params, settings = FIXTURES[name]
        jobs, prms = plan(cond, unitlearn.Params(**params), **settings)
        return scoring.run_batch(jobs, cond, prms)

    failed = batch("failure: the stream ends early")["runs"]
    assert set(failed["status"]) == {62} and (failed["steps"] > 0).all()
    assert set(batch("failure: max items 0")["runs"]["steps"]) == {0}
    preloaded = batch("preloaded lexicon with a unit held twice")["lexicons"]["unit"]
    assert len(preloaded) > len(set(preloaded))
    assert batch("no step and a preloaded lexicon")["runs"]["complete"].all()
    held = batch("line ends and undecodable bytes")
    assert any("\r\n" in u for u in held["lexicons"]["unit"])
    assert any("\udcff" in u for u in held["lexicons"]["unit"])
    assert set(batch("many tenths")["segmentation"]["tenth"]) == set(range(1, 11))
    quoted = set(batch("quotes and a lone carriage return")["lexicons"]["unit"])
    assert any("\r" in u for u in quoted) and any('"' in u for u in quoted)
    mixed = batch("failed and complete runs in one batch")["runs"]
    assert 0 in set(mixed["status"]) and len(set(mixed["status"])) > 1
    assert not mixed["complete"].all() and mixed["complete"].any()


def test_percepts_that_leave_the_gold_stream_raise_as_the_plain_form_does():
    cond = condition(tokens=["ab/", "ef/"] + GOLD_TOKENS[2:])
    jobs, prms = plan(cond)
    with pytest.raises(ValueError, match="do not follow the gold tokens") as want:
        scoring.run_batch_reference(jobs, cond, prms)
    with pytest.raises(ValueError) as got:
        scoring.run_batch(jobs, cond, prms)
    assert str(got.value) == str(want.value)


def generated_study():
    conditions = [
        Condition.artificial("continuous", WORDS, 300, seed=21),
        Condition.artificial("records", WORDS, 300, seed=21, record_words=6),
        Condition.artificial("three-words", WORDS[:3], 200, seed=8, record_words=3),
    ]
    return Study(conditions, unitlearn.Params(), grid={"decay": [0.01, 0.03],
                                                     "threshold": [0.75, 1.0]},
                 subjects=4, lexicon_top=8)


def tables_of(batches: list[dict]) -> study_module.StudyTables:
    frames = {}
    for name in study_module.TABLES:
        columns = list(batches[0][name])
        data = {}
        for c in columns:
            parts = [b[name][c] for b in batches]
            data[c] = (sum(parts, []) if isinstance(parts[0], list)
                       else np.concatenate(parts))
        frames[name] = pd.DataFrame(data, columns=columns)
    return study_module._typed(study_module.StudyTables(**frames))


def test_a_generated_study_gives_the_same_tables_and_csv_bytes(tmp_path):
    study = generated_study()
    want = study.run(jobs=2, progress=False)
    jobs, prms = study.planned, study.parameter_files()
    by_name = {c.name: c for c in study.conditions}
    # Batches of up to 5 runs of one condition, in run order.
    batches, at = [], 0
    while at < len(jobs):
        end = at + 1
        while end < min(len(jobs), at + 5) and jobs[end].condition == jobs[at].condition:
            end += 1
        batches.append(scoring.run_batch(jobs[at:end], by_name[jobs[at].condition],
                                         prms[at:end]))
        at = end
    got = tables_of(batches)
    assert got.differences(want) == []
    study.save(tmp_path / "want")
    study.tables = got
    study.save(tmp_path / "got")
    for name in study_module.TABLES:
        assert (tmp_path / "got" / f"{name}.csv").read_bytes() == \
            (tmp_path / "want" / f"{name}.csv").read_bytes(), name


def test_the_recorder_keeps_the_final_lexicon_the_result_file_reports():
    language = unitlearn.streams.artificial_language(WORDS, 200, seed=5, record_words=4)
    params = unitlearn.Params(seed=9, targets=language.words, report_mode=2)
    last = []
    observed = unitlearn.run(params, language.data,
                             observe=lambda step: last.__setitem__(slice(None), step.lexicon()))
    recorder = unitlearn._native.PerceptRecorder()
    recorded = unitlearn.run(params, language.data, observe=recorder)
    assert recorded.raw == observed.raw
    assert recorder.lexicon() == last
    table = observed.lexicon
    assert [u for u, _ in last] == table["unit"].tolist()
    # The file writes 7 digits; the recorder keeps the singles.
    assert [float(np.float32(w)) for _, w in last] == [w for _, w in last]


def test_a_batch_runs_without_the_interpreter_lock():
    # The main thread asks the batch to stop while it runs: only when the
    # batch has let go of the lock can this thread do so before the batch's
    # last run ends (otherwise every run ends normally).
    cond = Condition.artificial("long", WORDS, 1200, seed=3)
    jobs, prms = plan(cond, subjects=200)
    stop = unitlearn.StopSource()
    entered = threading.Event()
    out = {}

    def batch():
        entered.set()
        out["columns"] = scoring.run_batch(jobs, cond, prms, stop=stop)

    worker = threading.Thread(target=batch)
    worker.start()
    entered.wait()
    stop.request_stop()
    worker.join()
    assert 130 in set(out["columns"]["runs"]["status"])


def test_a_study_joined_from_its_chunks_gives_the_tables_and_bytes_of_the_plain_form(tmp_path):
    # Chunks of 4 runs: the first holds failed runs alone (no lexicon, no
    # curves, no segmentation), the others failed and complete runs.
    conditions = [condition(), QUOTED]
    study = Study(conditions, unitlearn.Params(), grid={"max_items": [0, 6]}, subjects=5)
    assert [c.runs for c in study.chunks()] == [4, 4, 2, 4, 4, 2]
    jobs, prms = study.planned, study.parameter_files()
    want = tables_of([scoring.run_batch_reference(jobs[at:at + 10], conditions[at // 10],
                                                  prms[at:at + 10]) for at in (0, 10)])
    got = study.run(jobs=3, progress=False)
    assert got.differences(want) == []
    # Written as the chunks end, from the batches' columns: the bytes of the
    # plain form's tables written whole.
    study.run(jobs=3, progress=False, out=tmp_path)
    for name in study_module.TABLES:
        kinds = csvfile.schema(name, study.grid)
        whole = csvfile.header(name, study.grid) + csvfile.frame_lines(getattr(want, name), kinds)
        assert (tmp_path / f"{name}.csv").read_bytes() == whole, name
    assert b'"q""x/"' in (tmp_path / "lexicons.csv").read_bytes()
