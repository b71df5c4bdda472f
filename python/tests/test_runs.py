"""Runs from Python give the program's bytes, statuses and reports; the
callbacks, the stop and the threads."""

import concurrent.futures
import os
import signal
import threading

import pytest

import unitlearn
from conftest import run_program, write_files


def assert_same_as_program(result, program, what):
    assert (result.status, result.report) == (program.status, program.report), what
    assert result.raw == program.result_file, what
    assert result.complete == (program.status == 0), what
    if program.status not in (0, unitlearn.results.BREAK_STATUS):
        assert result.failure == (program.status, program.report), what
    else:
        assert result.failure is None, what


def test_bundled_example_every_way(example, scratch):
    prm, stream = example
    program = run_program(prm, {"stream.txt": stream})
    assert program.status == 0
    assert_same_as_program(unitlearn.run_files(prm, {"stream.txt": stream}), program, "run_files")
    assert_same_as_program(unitlearn.run(unitlearn.Params.read(prm), stream), program, "run")
    write_files(scratch, {"prm98.tmp": prm, "stream.txt": stream})
    assert_same_as_program(unitlearn.run_directory(scratch), program, "run_directory")
    result = unitlearn.run(unitlearn.Params.read(prm), stream.decode())
    assert result.raw == program.result_file
    lexicon = result.lexicon
    assert list(lexicon.columns) == ["rank", "unit", "items", "weight"]
    assert list(lexicon["unit"][:4]) == ["ne/si/fa/", "do/ra/pe/", "lu/go/mi/", "bi/ku/ta/"]
    assert list(lexicon["rank"]) == list(range(1, len(lexicon) + 1))
    assert list(result.curves.columns) == ["target", "tenth", "value"]
    assert len(result.curves) == 60


def test_generated_cases_give_the_programs_bytes(generated_cases, scratch):
    """run_files and run_directory on every generated case, and run() where
    the parameter file reads as a Params and the data file is there, against
    the program in a directory of the same files."""
    statuses, by_run = set(), 0
    for seed, prm, files in generated_cases:
        program = run_program(prm, files)
        statuses.add(program.status)
        what = f"generated case {seed}"
        assert_same_as_program(unitlearn.run_files(prm, files), program, what)

        directory = scratch / str(seed)
        write_files(directory, {"prm98.tmp": prm, **files})
        assert_same_as_program(unitlearn.run_directory(directory), program, what)

        try:
            params = unitlearn.Params.read(prm)
        except unitlearn.RunFailure as failure:
            assert (failure.code, failure.report) == (program.status, program.report), what
            continue
        if params.data_file not in files:
            continue
        result = unitlearn.run(params, files[params.data_file])
        assert_same_as_program(result, program, what)
        if result.complete:
            assert result.raw.endswith(b"\r\n") and len(result.curves) == 10 * len(params.targets)
        by_run += 1
    assert by_run >= 200
    # Failures are among the cases: a missing file, a short stream, a bad
    # index.
    assert {0, 53, 62, 9} <= statuses, statuses


def test_observer_sees_what_the_trace_holds(example):
    prm, stream = example
    params = unitlearn.Params.read(prm).replace(report_mode=1, stream_length=600)
    seen = []

    def observe(step):
        seen.append((int(step.step), step.chars_read, step.window, step.percept_size,
                     step.percept, tuple(step.percept_units), step.unit_count, step.lexicon()))
        assert "".join(step.percept_units) == step.percept
        assert step.lexicon(top=2) == step.lexicon()[:2]

    result = unitlearn.run(params, stream, observe=observe)
    trace = result.trace
    assert result.complete and trace.complete and len(seen) == len(trace.steps) > 50
    for record, row in zip(seen, trace.steps.itertuples()):
        assert record[:5] == (row.step, row.chars_read, row.window, row.percept_size, row.percept)
        assert record[6] == row.unit_count
        units = trace.lexicon[trace.lexicon["step"] == row.step]
        assert [u for u, _ in record[7]] == list(units["unit"])
        # The file holds 7 significant digits of each weight.
        assert [float(f"{w:.7g}") for _, w in record[7]] == pytest.approx(list(units["weight"]))
    last = trace.lexicon[trace.lexicon["step"] == seen[-1][0]].drop(columns="step")
    assert result.lexicon.reset_index(drop=True).equals(last.reset_index(drop=True))


def test_a_step_is_valid_only_during_its_call(example):
    prm, stream = example
    kept = []
    unitlearn.run(unitlearn.Params.read(prm).replace(stream_length=100), stream,
                  observe=kept.append)
    with pytest.raises(RuntimeError, match="only during the observer call"):
        kept[0].percept


def test_progress_ends_with_the_last_position(example):
    prm, stream = example
    calls = []
    result = unitlearn.run(unitlearn.Params.read(prm), stream,
                           progress=lambda read, total: calls.append((read, total)))
    assert result.complete and calls
    assert calls[-1] == (10920, 10921)
    assert [r for r, _ in calls] == sorted(r for r, _ in calls)


class Enough(Exception):
    pass


@pytest.mark.parametrize("where", ["observe", "progress"])
def test_a_callbacks_exception_reaches_the_caller_after_the_files_closed(example, scratch, where):
    prm, stream = example
    prm = unitlearn.Params.read(prm).replace(report_mode=1).to_prm()
    write_files(scratch, {"prm98.tmp": prm, "stream.txt": stream})
    full = unitlearn.run_files(prm, {"stream.txt": stream}).raw

    def callback(*args):
        if where == "progress" or int(args[0].step) == 40:
            raise Enough("from the callback")

    with pytest.raises(Enough, match="from the callback"):
        unitlearn.run_directory(scratch, **{where: callback})
    left = (scratch / "resp98.tmp").read_bytes()
    assert full.startswith(left) and b"curves" not in left
    trace = unitlearn.read_trace(scratch)
    assert not trace.complete
    if where == "observe":
        assert len(trace.steps) >= 39


def test_stop_ends_the_run_as_a_break(example):
    prm, stream = example
    params = unitlearn.Params.read(prm).replace(report_mode=1)
    full = unitlearn.run(params, stream).raw
    stop = unitlearn.StopSource()

    def observe(step):
        if step.step == 25:
            stop.request_stop()

    result = unitlearn.run(params, stream, observe=observe, stop=stop)
    assert (result.status, result.report, result.complete) == (130, "*Rupture*", False)
    assert result.failure is None and full.startswith(result.raw)
    assert 25 <= len(result.trace.steps) < 30
    with pytest.raises(unitlearn.RunFailure) as raised:
        result.check()
    assert (raised.value.code, raised.value.report) == (130, "*Rupture*")


def test_keyboard_interrupt_ends_a_run_that_has_no_callbacks_of_its_own(example):
    """SIGINT while the engine works without the interpreter lock: the run
    ends at its next progress point and KeyboardInterrupt reaches the
    caller.  The stream is long enough to outlast many progress points."""
    prm, stream = example
    long_stream = stream * 400
    params = unitlearn.Params.read(prm).replace(stream_length=len(long_stream))
    started = threading.Event()
    sender = threading.Thread(target=lambda: (started.wait(), os.kill(os.getpid(), signal.SIGINT)))
    sender.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            unitlearn.run(params, long_stream, progress=lambda read, total: started.set())
    finally:
        started.set()
        sender.join()


def test_eight_threads_give_what_one_after_the_other_gives(generated_cases):
    cases = []
    for seed, prm, files in generated_cases[:80]:
        try:
            params = unitlearn.Params.read(prm)
        except unitlearn.RunFailure:
            continue
        if params.data_file in files:
            cases.append((params, files[params.data_file]))

    def one(case):
        r = unitlearn.run(*case)
        return r.status, r.report, r.raw

    one_after_the_other = [one(c) for c in cases]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        at_once = list(pool.map(one, cases))
    assert at_once == one_after_the_other
    assert len(cases) >= 50


def test_a_failure_is_a_result_until_checked(example):
    prm, stream = example
    result = unitlearn.run_files(prm, {})
    assert result.status == 53 and result.failure.code == 53
    assert result.failure.report.startswith("Fichier non trouvé dans ligne")
    assert not result.complete and result.lexicon.empty and result.curves.empty
    with pytest.raises(unitlearn.RunFailure) as raised:
        result.check()
    assert raised.value.code == 53 and raised.value.report == result.failure.report
    ok = unitlearn.run_files(prm, {"stream.txt": stream})
    assert ok.check() is ok
