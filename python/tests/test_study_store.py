"""Studies written into a directory: chunks that concatenate to the bytes of
the tables written whole, the same tables in memory, in a directory and
resumed; a study killed (SIGKILL) and resumed; a corrupted chunk rerun; a
half-written journal line or table never taken as complete."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import unitlearn
from unitlearn.study import Condition, Study, StudyError, csvfile, store

ROOT = Path(__file__).resolve().parents[2]
PYTHON_DIR = ROOT / "python"
WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]
TABLE_NAMES = unitlearn.study.TABLES


def odd_condition(third="x/y/z/"):
    # Items holding a comma, a quote, a line end and a byte that is no
    # UTF-8: texts the CSV quotes, and bytes kept as bytes.
    words = ["a\nb/c,d/", 'e"f/g\xe9h/'.encode("latin-1").decode("utf-8", "surrogateescape"),
             third]
    stream = (("a\nb/c,d/" * 3 + 'e"f/g\xe9h/' * 2 + third) * 5 + "/").encode("latin-1")
    tokens = (["a\nb/c,d/"] * 3 + [words[1]] * 2 + [third]) * 5
    return Condition("odd, \"quoted\"", stream, words, part_words=["c,d/a\nb/"], tokens=tokens)


def generated_study(**changes):
    settings = dict(grid={"max_units": [2, 3], "decay": [1, 0.025]}, subjects=4)
    settings.update(changes)
    conditions = [Condition.artificial("continuous", WORDS, 200, seed=3),
                  Condition.artificial("records", WORDS[:3], 150, seed=9, record_words=4),
                  odd_condition(),
                  # no gold tokens: an empty segmentation for its runs
                  Condition("no-tokens", b"bi/ku/ta/do/ra/pe/" * 20 + b"/", ["bi/ku/ta/"])]
    return Study(conditions, unitlearn.Params(), **settings)


@pytest.fixture(scope="module")
def in_memory():
    study = generated_study()
    return study, study.run(jobs=3, progress=False)


def file_bytes(root):
    return {name: (Path(root) / f"{name}.csv").read_bytes() for name in TABLE_NAMES}


def test_chunks_concatenate_to_the_bytes_of_the_tables_written_whole(in_memory, tmp_path):
    study, tables = in_memory
    assert len(study.chunks()) > 4
    study.run(jobs=2, progress=False, out=tmp_path)
    written = file_bytes(tmp_path)
    for name in TABLE_NAMES:
        assert written[name] == csvfile.old_path(getattr(tables, name)), name
    manifest = json.loads((tmp_path / "study.json").read_text())
    assert manifest["chunks"] == [[c.first, c.last] for c in study.chunks()]
    for name in TABLE_NAMES:
        entry = manifest["tables"][name]
        data = written[name]
        # header, then the chunks one after the other, each with its checksum
        at = entry["header_bytes"]
        for offset, length, digest in entry["chunks"]:
            assert offset == at
            assert store.sha256(data[offset:offset + length]) == digest
            at += length
        assert at == len(data) == entry["bytes"]
    assert not (tmp_path / "partial").exists()


def test_a_unit_holding_a_carriage_return_is_quoted_and_reads_back(tmp_path):
    # pandas left such a text bare, and the file read back as other rows.
    study = Study([odd_condition(third="x\ry/z/")], unitlearn.Params(), subjects=2)
    tables = study.run(jobs=1, progress=False, out=tmp_path)
    assert b'"x\ry/z/"' in (tmp_path / "lexicons.csv").read_bytes()
    assert "x\ry/z/" in set(tables.lexicons["unit"])
    assert Study.load(tmp_path).tables.differences(study.run(jobs=1, progress=False)) == []


def test_the_formatter_writes_what_pandas_writes_for_odd_values():
    rng = np.random.default_rng(5)
    bits = rng.integers(0, 2 ** 63, 3000, dtype=np.uint64).view(np.float64)
    floats = np.concatenate([np.where(np.isfinite(bits), bits, 1.5), rng.random(500) * 1e-5,
                             [0.0, -0.0, np.nan, 1e16, 1e-5, 5e-324, 1e15, 0.1, 1 / 3] * 30])
    n = len(floats)
    texts = ["", ",", '"', "a\nb", "\r\n", " e ", "f\x00g", "\udce9h", "plain", "x,y\"z"]
    frame = pd.DataFrame({
        "run": rng.integers(-2 ** 62, 2 ** 62, n),
        "unit": [texts[i % len(texts)] for i in range(n)],
        "rank": pd.array([None if i % 3 == 0 else i for i in range(n)], dtype="Int64"),
        "complete": [i % 2 == 0 for i in range(n)],
        "value": floats})
    kinds = [("run", "int"), ("unit", "text"), ("rank", "Int"), ("complete", "bool"),
             ("value", "float")]
    whole = csvfile.old_path(frame)
    head = whole[:whole.index(b"\n") + 1]
    # in pieces of any size, the same bytes
    pieces = [csvfile.frame_lines(frame.iloc[a:a + 700], kinds) for a in range(0, n, 700)]
    assert head + b"".join(pieces) == whole
    # the library's form: the same bytes, from the frame's columns as they are
    table = {c: frame[c].array if frame[c].dtype == "Int64" else frame[c].to_numpy()
             for c in frame.columns}
    assert head + csvfile.native_lines(table, kinds) == whole


def test_the_library_writes_the_reference_lines_for_tricky_values():
    rng = np.random.default_rng(11)
    bits = rng.integers(0, 2 ** 64 - 1, 20000, dtype=np.uint64).view(np.float64)
    edges = [0.0, -0.0, np.nan, np.inf, -np.inf, 1e16, 9.999999999999998e15, 1e-5, 1e-4,
             0.00012345, 1e22, -1.5e300, 5e-324, 2.2250738585072014e-308, 1e15, 0.1, 1 / 3,
             123456789012345678.0, 1234567890123456.8, 100.0, -7.0, 1.7976931348623157e308]
    floats = np.concatenate([bits, edges])
    n = len(floats)
    texts = ["", ",", '"', '""', "a\nb", "\r\n", "x\ry", " e ", "f\x00g", "\udce9h", "plain",
             'x,y"z', "é", "日本", "\udcff\udc80"]
    ints = rng.integers(-2 ** 63, 2 ** 63 - 1, n)
    ints[:3] = [-2 ** 63, 2 ** 63 - 1, 0]
    table = {"run": ints,
             "unit": np.array([texts[i % len(texts)] for i in range(n)], dtype=object),
             "other": [i if i % 4 else None for i in range(n)],  # not str: written as str()
             "rank": pd.array([None if i % 3 == 0 else i - n // 2 for i in range(n)],
                              dtype="Int64"),
             "listed": [None if i % 5 == 0 else i for i in range(n)],
             "complete": [i % 2 == 0 for i in range(n)],
             "value": floats}
    kinds = [("run", "int"), ("unit", "text"), ("other", "text"), ("rank", "Int"),
             ("listed", "Int"), ("complete", "bool"), ("value", "float")]
    assert csvfile.native_lines(table, kinds) == csvfile.lines(table, kinds)
    for size in (0, 1):
        part = {c: v[:size] for c, v in table.items()}
        assert csvfile.native_lines(part, kinds) == csvfile.lines(part, kinds)
    assert csvfile.native_lines(table, []) == b""


def test_a_generated_study_s_chunks_are_written_as_the_reference_writes_them(in_memory):
    from unitlearn.study import runners

    study, _ = in_memory
    output = store.Output(Path("unused"), study.manifest(), study.chunks(), study.grid)
    for chunk, columns in runners.on_threads(study._plan, study.chunks(), 2):
        for name in TABLE_NAMES:
            kinds = output.kinds[name]
            assert csvfile.native_lines(columns[name], kinds) == \
                csvfile.lines(columns[name], kinds), (chunk.index, name)


def test_in_memory_in_a_directory_and_loaded_give_the_same_tables(in_memory, tmp_path):
    study, tables = in_memory
    again = generated_study()
    lazy = again.run(jobs=4, progress=False, out=tmp_path)
    assert not lazy.loaded("curves")
    assert lazy.differences(tables) == []
    loaded = Study.load(tmp_path)
    assert loaded.tables.differences(tables) == []
    # a table read a chunk at a time gives the same rows
    parts = list(loaded.tables.chunks("curves"))
    assert len(parts) == len(study.chunks())
    joined = pd.concat(parts, ignore_index=True)
    pd.testing.assert_frame_equal(joined, tables.curves, check_exact=True)


def test_a_resume_over_a_complete_study_checks_it_and_reruns_a_corrupted_chunk(in_memory,
                                                                               tmp_path):
    study, tables = in_memory
    study.run(jobs=2, progress=False, out=tmp_path)
    before = file_bytes(tmp_path)
    manifest = json.loads((tmp_path / "study.json").read_text())
    offset, length, _ = manifest["tables"]["curves"]["chunks"][3]
    with open(tmp_path / "curves.csv", "r+b") as f:
        f.seek(offset + length // 2)
        byte = f.read(1)
        f.seek(offset + length // 2)
        f.write(b"7" if byte != b"7" else b"8")
    with pytest.raises(ValueError, match="curves.csv: its checksum"):
        Study.load(tmp_path).tables.curves
    again = generated_study()
    again.run(jobs=2, progress=False, resume=tmp_path)
    first, last = manifest["chunks"][3]
    assert any(f"chunk 4 (runs {first}-{last}) does not match its checksum" in n
               for n in again.notes)
    assert file_bytes(tmp_path) == before
    # nothing wrong: nothing runs again
    third = generated_study()
    third.run(jobs=2, progress=False, resume=tmp_path)
    assert any("the study is complete" in n for n in third.notes)


def test_bytes_added_after_a_complete_study_s_tables_are_cut_and_nothing_runs_again(
        in_memory, tmp_path):
    study, tables = in_memory
    study.run(jobs=2, progress=False, out=tmp_path)
    before = file_bytes(tmp_path)
    with open(tmp_path / "curves.csv", "ab") as f:
        f.write(b"an added line\n")
    again = generated_study()
    again.run(jobs=2, progress=False, resume=tmp_path)
    assert any("curves.csv: 14 bytes past its last chunk were cut" in n for n in again.notes)
    assert any("the study is complete" in n for n in again.notes)
    assert not any("runs again" in n for n in again.notes)
    assert file_bytes(tmp_path) == before
    pd.testing.assert_frame_equal(Study.load(tmp_path).tables.curves, tables.curves,
                                  check_exact=True)


def test_a_complete_study_s_table_cut_short_runs_again_whole(in_memory, tmp_path):
    study, tables = in_memory
    study.run(jobs=2, progress=False, out=tmp_path)
    before = file_bytes(tmp_path)
    with open(tmp_path / "runs.csv", "r+b") as f:
        f.truncate(len(before["runs"]) - 1)
    again = generated_study()
    again.run(jobs=2, progress=False, resume=tmp_path)
    assert any("not whole: the study runs again" in n for n in again.notes)
    assert file_bytes(tmp_path) == before


def test_a_half_written_chunk_is_not_taken_and_a_corrupted_one_is_rerun(in_memory, tmp_path):
    study, tables = in_memory
    study.run(jobs=2, progress=False, out=tmp_path)
    complete = file_bytes(tmp_path)
    manifest = json.loads((tmp_path / "study.json").read_text())
    # Remake what a study killed midway leaves: the first 5 chunks in the
    # journal, a sixth written in part with its journal line cut short, and
    # one byte of chunk 2 changed.
    partial = tmp_path / "partial"
    partial.mkdir()
    (partial / "plan.json").write_bytes(store._json(study.manifest()))
    lines = []
    for name in TABLE_NAMES:
        spans = manifest["tables"][name]["chunks"]
        cut = spans[5][0] + spans[5][1] // 2
        (partial / f"{name}.csv").write_bytes(complete[name][:cut])
    for index in range(6):
        chunk = study.chunks()[index]
        spans = {n: manifest["tables"][n]["chunks"][index] for n in TABLE_NAMES}
        lines.append(store._json_line(index, chunk, spans))
    (partial / "journal.jsonl").write_bytes(b"".join(lines[:5]) + lines[5][:20])
    offset, length, _ = manifest["tables"]["items"]["chunks"][1]
    data = bytearray((partial / "items.csv").read_bytes())
    data[offset + 3] ^= 1
    (partial / "items.csv").write_bytes(bytes(data))
    (tmp_path / "study.json").unlink()
    for name in TABLE_NAMES:
        (tmp_path / f"{name}.csv").unlink()
    with pytest.raises(StudyError, match="not complete"):
        Study.load(tmp_path)

    again = generated_study()
    again.run(jobs=3, progress=False, resume=tmp_path)
    assert any("resumed: 5 of" in n for n in again.notes)
    assert any("chunk 2 " in n and "does not match its checksum" in n for n in again.notes)
    assert file_bytes(tmp_path) == complete
    assert Study.load(tmp_path).tables.differences(tables) == []


@pytest.mark.parametrize("where", ["complete", "partial"])
def test_a_changed_header_line_is_written_again(in_memory, tmp_path, where):
    # No chunk's checksum covers a table's header line.
    study, tables = in_memory
    study.run(jobs=2, progress=False, out=tmp_path)
    complete = file_bytes(tmp_path)
    if where == "partial":
        partial = tmp_path / "partial"
        partial.mkdir()
        (partial / "plan.json").write_bytes(store._json(study.manifest()))
        (partial / "journal.jsonl").write_bytes(b"")
        for name in TABLE_NAMES:
            (tmp_path / f"{name}.csv").rename(partial / f"{name}.csv")
        (tmp_path / "study.json").unlink()
    table = (tmp_path / "partial" if where == "partial" else tmp_path) / "scores.csv"
    table.write_bytes(table.read_bytes().replace(b"run,", b"ruX,", 1))
    again = generated_study()
    again.run(jobs=2, progress=False, resume=tmp_path)
    assert any("the header line of scores.csv had changed" in n for n in again.notes)
    assert file_bytes(tmp_path) == complete
    Study.load(tmp_path).tables.scores


def test_a_study_stopped_before_its_tables_were_begun_starts_anew(in_memory, tmp_path):
    study, tables = in_memory
    (tmp_path / "partial").mkdir()
    (tmp_path / "partial" / "plan.json").write_bytes(store._json(study.manifest()))
    generated_study().run(jobs=2, progress=False, resume=tmp_path)
    assert Study.load(tmp_path).tables.differences(tables) == []


def test_a_resume_of_another_study_is_refused(in_memory, tmp_path):
    study, _ = in_memory
    study.run(jobs=2, progress=False, out=tmp_path)
    other = generated_study(subjects=5)
    with pytest.raises(StudyError, match="holds another study.*subjects"):
        other.run(jobs=2, progress=False, resume=tmp_path)


def test_a_new_study_over_an_old_one_leaves_the_old_one_when_writing_fails(in_memory,
                                                                          tmp_path, monkeypatch):
    study, tables = in_memory
    study.run(jobs=2, progress=False, out=tmp_path)
    before = file_bytes(tmp_path)
    calls = []
    append = store.Output._append

    def failing(self, index, data):
        calls.append(index)
        if len(calls) == 4:
            raise OSError(28, "No space left on device")
        return append(self, index, data)

    monkeypatch.setattr(store.Output, "_append", failing)
    with pytest.raises(StudyError, match="No space left on device; the .* runs written are kept"):
        generated_study(subjects=2).run(jobs=1, progress=False, out=tmp_path)
    assert file_bytes(tmp_path) == before
    assert Study.load(tmp_path).tables.differences(tables) == []


def test_a_study_failing_while_it_is_finished_is_resumed(in_memory, tmp_path, monkeypatch):
    study, tables = in_memory
    write = store.write_atomic

    def failing(path, data):
        if path.name == "summary.csv":
            raise OSError(28, "No space left on device")
        return write(path, data)

    monkeypatch.setattr(store, "write_atomic", failing)
    with pytest.raises(StudyError, match="every run is on disk: run again with --resume"):
        generated_study().run(jobs=2, progress=False, out=tmp_path)
    monkeypatch.setattr(store, "write_atomic", write)
    assert not (tmp_path / "study.json").exists()
    again = generated_study()
    again.run(jobs=2, progress=False, resume=tmp_path)
    assert any(f"resumed: {len(study.chunks())} of {len(study.chunks())} chunks" in n
               for n in again.notes)
    for name in TABLE_NAMES:
        assert (tmp_path / f"{name}.csv").read_bytes() == csvfile.old_path(getattr(tables, name))


def test_a_journal_line_failing_to_write_keeps_what_was_journaled(in_memory, tmp_path,
                                                                 monkeypatch):
    # The journal's lines are written on a thread of their own: a failure
    # there still ends the study with its one line and status 3, the chunks
    # journaled before it are kept, and a resume ends with the same tables.
    study, tables = in_memory
    line = store._json_line
    calls = []

    def failing(*args):
        calls.append(args[0])
        if len(calls) == 3:
            raise OSError(28, "No space left on device")
        return line(*args)

    monkeypatch.setattr(store, "_json_line", failing)
    with pytest.raises(StudyError, match="writing failed: No space left on device") as caught:
        generated_study().run(jobs=2, progress=False, out=tmp_path)
    assert caught.value.status == 3
    monkeypatch.setattr(store, "_json_line", line)
    assert not (tmp_path / "study.json").exists()
    lines = (tmp_path / "partial" / "journal.jsonl").read_bytes().splitlines()
    assert [json.loads(line)["chunk"] for line in lines] == [0, 1]
    again = generated_study()
    again.run(jobs=2, progress=False, resume=tmp_path)
    assert any(f"resumed: 2 of {len(study.chunks())} chunks" in n for n in again.notes)
    for name in TABLE_NAMES:
        assert (tmp_path / f"{name}.csv").read_bytes() == csvfile.old_path(getattr(tables, name))


# --- A study process killed and resumed --------------------------------------


def study_file(tmp_path, subjects):
    text = (ROOT / "examples" / "study" / "four_words.toml").read_text()
    text = text.replace("subjects = 30", f"subjects = {subjects}")
    path = tmp_path / "study.toml"
    path.write_text(text)
    return path


def command(*args):
    return [sys.executable, "-m", "unitlearn", *map(str, args)]


ENV = dict(os.environ, PYTHONPATH=str(PYTHON_DIR))


def wait_for_chunks(journal: Path, count: int, process, timeout=120):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if journal.exists() and journal.read_bytes().count(b"\n") >= count:
            return
        assert process.poll() is None, "the study ended before it could be stopped"
        time.sleep(0.02)
    raise AssertionError("no chunk was written in time")


@pytest.fixture(scope="module")
def uninterrupted(tmp_path_factory):
    where = tmp_path_factory.mktemp("whole")
    toml = study_file(where, 150)
    done = subprocess.run(command("study", toml, "--out", where / "out", "--no-figures",
                                  "--jobs", 2), env=ENV, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return toml, file_bytes(where / "out")


@pytest.mark.parametrize("how", ["SIGKILL", "Ctrl+C"])
def test_a_study_stopped_midway_and_resumed_ends_with_the_same_tables(uninterrupted, tmp_path,
                                                                     how):
    toml, expected = uninterrupted
    out = tmp_path / "out"
    process = subprocess.Popen(command("study", toml, "--out", out, "--no-figures", "--jobs", 1),
                               env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wait_for_chunks(out / "partial" / "journal.jsonl", 3, process)
    process.send_signal(signal.SIGKILL if how == "SIGKILL" else signal.SIGINT)
    _, stderr = process.communicate(timeout=60)
    if how == "SIGKILL":
        assert process.returncode == -signal.SIGKILL
    else:
        assert process.returncode == 130
        last = stderr.decode().strip().splitlines()[-1]
        assert last.startswith("interrupted after ") and "--resume" in last
    # nothing looks complete
    assert not (out / "study.json").exists()
    assert not (out / "curves.csv").exists()
    written = (out / "partial" / "journal.jsonl").read_bytes().count(b"\n")
    assert written < len(unitlearn.study.from_toml(toml).chunks())  # stopped midway

    done = subprocess.run(command("study", toml, "--out", out, "--no-figures", "--resume",
                                  "--jobs", 3), env=ENV, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "resumed: " in done.stderr
    assert file_bytes(out) == expected


@pytest.mark.parametrize("grid", [{}, {"decay": [1]}, {"a,b": [1], 'q"x': [2], "l\nm": [3],
                                                       "r\rs": [4], " t ": [5], "é": [6]}])
def test_a_header_line_is_the_one_pandas_writes(grid):
    for name in TABLE_NAMES:
        names = unitlearn.study.tables.columns(name, list(grid))
        assert csvfile.header(name, grid) == csvfile.header_reference(names), name


def test_every_name_of_the_store_is_importable_from_it_and_is_the_saved_one():
    # The directory's reading back moved to saved.py: what callers took from
    # store is still there, and is the same object (one StudyError to catch).
    from unitlearn.study import saved
    from unitlearn.study.store import (JOURNAL, MANIFEST, MANIFEST_FORMAT, PARTIAL, PLAN,
                                       READ_FORMATS, TABLES, Chunk, DirectoryTables, Output,
                                       StudyError as StoreError, checked, read_manifest, sha256,
                                       usable_directory, write_atomic)
    assert (JOURNAL, MANIFEST, MANIFEST_FORMAT, PARTIAL, PLAN, READ_FORMATS) == (
        "journal.jsonl", "study.json", 3, "partial", "plan.json", (1, 2, 3))
    assert StoreError is saved.StudyError is StudyError
    assert (DirectoryTables, checked, read_manifest, usable_directory, write_atomic) == (
        saved.DirectoryTables, saved.checked, saved.read_manifest, saved.usable_directory,
        saved.write_atomic)
    assert Output.__module__ == "unitlearn.study.store"
    assert TABLES and Chunk and sha256(b"") == saved.sha256(b"")
