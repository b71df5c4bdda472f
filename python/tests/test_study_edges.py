"""The study and plot commands at their edges: each failure is one line on
standard error with its exit status, before any run where it can be known
then, and what was computed is kept when writing fails later."""

import json
import os
import re
import resource
import socket
import subprocess
import sys
from pathlib import Path

import pytest

import unitlearn
from unitlearn.study import Condition, Study, StudyError

ROOT = Path(__file__).resolve().parents[2]
STUDY = ROOT / "examples" / "study" / "four_words.toml"
ENV = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
NAMES = ("runs", "lexicons", "curves", "items", "scores", "segmentation")


def small(tmp_path, replace=(("subjects = 30", "subjects = 2"),), name="s.toml"):
    text = STUDY.read_text()
    for old, new in replace:
        assert old in text
        text = text.replace(old, new)
    path = tmp_path / name
    path.write_text(text)
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def unitlearn_command(args, **kwargs):
    return subprocess.run([sys.executable, "-m", "unitlearn", *map(str, args)], env=ENV,
                          capture_output=True, text=True, timeout=120, **kwargs)


def message_lines(stderr: str) -> list[str]:
    # The size line the study states when it is made is not a message.
    return [line for line in stderr.splitlines() if " runs, about " not in line]


def _file_in_place(tmp_path):
    (tmp_path / "taken").write_text("x")
    return ["study", small(tmp_path), "--out", tmp_path / "taken"]


def _unwritable(tmp_path):
    target = Path("/sys/unitlearn-study-test")
    try:
        target.mkdir()
    except OSError:
        return ["study", small(tmp_path), "--out", target]
    target.rmdir()
    pytest.skip("no unwritable directory on this machine")


def _toml(replace):
    return lambda tmp_path: ["study", small(tmp_path, replace), "--out", tmp_path / "out"]


def _plot_over(make):
    def case(tmp_path):
        out = tmp_path / "out"
        done = unitlearn_command(["study", small(tmp_path), "--out", out, "--no-figures"])
        assert done.returncode == 0, done.stderr
        make(out)
        return ["plot", out]
    return case


def _empty_manifest(out):
    (out / "study.json").write_bytes(b"")


def _partial(out):
    (out / "study.json").unlink()
    (out / "partial").mkdir()
    (out / "partial" / "plan.json").write_text("{}")


def _summary_cut(out):
    data = (out / "summary.csv").read_bytes()
    (out / "summary.csv").write_bytes(data[:len(data) // 2])


def _another_study(tmp_path):
    out = tmp_path / "out"
    assert unitlearn_command(["study", small(tmp_path), "--out", out,
                              "--no-figures"]).returncode == 0
    other = small(tmp_path, (("subjects = 30", "subjects = 3"),), name="other.toml")
    return ["study", other, "--out", out, "--resume"]


CASES = [
    ("a file in place of the directory", _file_in_place,
     r".*taken: not a directory \(a file is in its place\)", 2),
    ("a directory that cannot be written", _unwritable,
     r"/sys/unitlearn-study-test: cannot write there: .+", 2),
    ("--jobs -1", lambda t: ["study", small(t), "--out", t / "o", "--jobs", "-1"],
     r"python3 -m unitlearn study: argument --jobs: must be 1 or more, not -1", 2),
    ("--jobs x", lambda t: ["study", small(t), "--out", t / "o", "--jobs", "x"],
     r"python3 -m unitlearn study: argument --jobs: not a whole number: 'x'", 2),
    ("a malformed --scheduler",
     lambda t: ["study", small(t), "--out", t / "o", "--scheduler", "nonsense:::"],
     r"--scheduler nonsense:::: not a scheduler address \(tcp://HOST:PORT\): .+", 2),
    ("a scheduler with nothing listening",
     lambda t: ["study", small(t), "--out", t / "o", "--scheduler",
                f"tcp://127.0.0.1:{free_port()}", "--scheduler-timeout", "1"],
     r"--scheduler tcp://127.0.0.1:\d+: no scheduler answered within 1 s", 4),
    ("a fit's scheduler with nothing listening",
     lambda t: ["fit", ROOT / "examples" / "fit" / "saffran1996_adults.toml", "--out", t / "o",
                "--scheduler", f"tcp://127.0.0.1:{free_port()}", "--scheduler-timeout", "1"],
     r"--scheduler tcp://127.0.0.1:\d+: no scheduler answered within 1 s", 4),
    ("a fit's --scheduler-timeout x",
     lambda t: ["fit", ROOT / "examples" / "fit" / "saffran1996_adults.toml", "--out", t / "o",
                "--scheduler-timeout", "x"],
     r"python3 -m unitlearn fit: argument --scheduler-timeout: not a number of seconds: 'x'", 2),
    ("a study's --scheduler-timeout 0",
     lambda t: ["study", small(t), "--out", t / "o", "--scheduler-timeout", "0"],
     r"python3 -m unitlearn study: argument --scheduler-timeout: must be more than 0 seconds, "
     r"not 0", 2),
    ("a fit's --scheduler-timeout -5",
     lambda t: ["fit", ROOT / "examples" / "fit" / "saffran1996_adults.toml", "--out", t / "o",
                "--scheduler-timeout=-5"],
     r"python3 -m unitlearn fit: argument --scheduler-timeout: must be more than 0 seconds, "
     r"not -5", 2),
    ("--scheduler-timeout inf",
     lambda t: ["study", small(t), "--out", t / "o", "--scheduler-timeout", "inf"],
     r"python3 -m unitlearn study: argument --scheduler-timeout: must be more than 0 seconds, "
     r"not inf", 2),
    ("lexicon_top not a number", _toml([("top_k = 4 ", 'lexicon_top = "x" ')]),
     r".*s.toml: \[evaluation\] lexicon_top must be a whole number, not 'x'", 2),
    ("a trillion subjects", _toml([("subjects = 30", "subjects = 1000000000000")]),
     r".*s.toml: the study would make 6,000,000,000,000 runs \(2 conditions x 3 cells x "
     r"1,000,000,000,000 subjects\), above the 2,000,000 .*--yes.*", 2),
    ("ten billion tokens", _toml([("tokens = 1200", "tokens = 10000000000")]),
     r".*s.toml: condition 'continuous': 10,000,000,000 word tokens make a stream of about "
     r"90,000,000,001 characters, above the 16,777,216 .*--yes.*", 2),
    ("plot over an empty study.json", _plot_over(_empty_manifest),
     r".*study.json: not a study manifest \(cut short, or not JSON: .+\)", 2),
    ("plot over a study not complete", _plot_over(_partial),
     r".*out: the study is not complete \(no study.json\): run it again with --resume", 2),
    ("plot over a summary cut short", _plot_over(_summary_cut),
     r".*summary.csv: its checksum is not the one in study.json: .+", 2),
    ("a resume of another study", _another_study,
     r".*out/study.json: holds another study \(it differs in runs, subjects\); .+", 2),
]


@pytest.mark.parametrize("make, pattern, status", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_an_edge_failure_is_one_line_and_its_status(tmp_path, make, pattern, status):
    args = make(tmp_path)
    done = unitlearn_command(args)
    assert "Traceback" not in done.stderr
    lines = message_lines(done.stderr)
    assert len(lines) == 1, done.stderr
    assert re.fullmatch(pattern, lines[0]), lines[0]
    assert done.returncode == status
    if args[0] == "study" and "--resume" not in args:
        # refused before any run: nothing written
        assert not (tmp_path / "o" / "partial").exists()


def test_a_write_failing_midway_keeps_the_runs_written_for_resume(tmp_path):
    toml = small(tmp_path, (("subjects = 30", "subjects = 40"),))
    whole = tmp_path / "whole"
    assert unitlearn_command(["study", toml, "--out", whole, "--no-figures"]).returncode == 0

    def limit():
        # A file may not grow past 300 KB: what a full disk does to a write.
        resource.setrlimit(resource.RLIMIT_FSIZE, (300_000, 300_000))

    out = tmp_path / "out"
    done = unitlearn_command(["study", toml, "--out", out, "--no-figures"], preexec_fn=limit)
    lines = message_lines(done.stderr)
    assert "Traceback" not in done.stderr and len(lines) == 1, done.stderr
    assert re.fullmatch(r".*out: writing failed: File too large; the [\d,]+ runs written are "
                        r"kept: run again with --resume", lines[0]), lines[0]
    assert done.returncode == 3
    assert not (out / "study.json").exists()
    kept = (out / "partial" / "journal.jsonl").read_bytes().count(b"\n")
    assert kept > 0

    done = unitlearn_command(["study", toml, "--out", out, "--no-figures", "--resume"])
    assert done.returncode == 0, done.stderr
    assert f"resumed: {kept} of" in done.stderr
    for name in NAMES:
        assert (out / f"{name}.csv").read_bytes() == (whole / f"{name}.csv").read_bytes()
    # The rate is of the runs made now; the line says how many the resume found.
    first = done.stdout.splitlines()[0]
    found = re.fullmatch(r"four-words: 240 runs on all thread\(s\) in [\d.]+ s \([\d.]+ runs/s\), "
                         r"0 failed; tables in .*/ \([\d.]+ s with the summary and figures\); "
                         r"resumed: (\d+) run now, (\d+) on disk, checked", first)
    assert found, first
    now, on_disk = map(int, found.groups())
    assert now + on_disk == 240 and on_disk > 0 and now > 0


def test_a_resume_with_nothing_left_to_run_says_so(tmp_path):
    toml, out = small(tmp_path), tmp_path / "out"
    assert unitlearn_command(["study", toml, "--out", out, "--no-figures"]).returncode == 0
    done = unitlearn_command(["study", toml, "--out", out, "--no-figures", "--resume"])
    assert done.returncode == 0, done.stderr
    first = done.stdout.splitlines()[0]
    # No runs-per-second figure of runs that were not run.
    assert re.fullmatch(r"four-words: 12 runs, nothing left to run \(all 12 on disk, checked\), "
                        r"0 failed; tables in .*/ \([\d.]+ s with the summary and figures\)",
                        first), first
    assert "runs/s" not in done.stdout


def test_every_file_the_manifest_lists_is_checked(tmp_path):
    out = tmp_path / "out"
    done = unitlearn_command(["study", small(tmp_path), "--out", out])
    assert done.returncode == 0, done.stderr
    listed = json.loads((out / "study.json").read_text())["files"]
    assert {"summary.csv", "curves.svg", "curves.png", "weights.svg"} <= set(listed)
    Study.load(out)
    data = (out / "weights.png").read_bytes()
    (out / "weights.png").write_bytes(data[:-10])
    with pytest.raises(StudyError, match="weights.png: its checksum"):
        Study.load(out)
    # plot draws them again and lists them
    done = unitlearn_command(["plot", out])
    assert done.returncode == 0, done.stderr
    Study.load(out)


# --- The size a study states, and its bounds ---------------------------------

WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"]]


def test_a_study_states_its_size():
    study = Study([Condition.artificial("c", WORDS, 100, seed=1)], unitlearn.Params(),
                  grid={"decay": [0.01, 0.02]}, subjects=30)
    size = study.size
    assert size.runs == 60 and size.seconds > 0 and size.memory_bytes > 0
    assert str(size).startswith("60 runs, about ")


@pytest.mark.parametrize("make, words", [
    (lambda **k: Study([Condition.artificial("c", WORDS, 100, seed=1)], unitlearn.Params(),
                       grid={"decay": [0.01 + k / 1e5 for k in range(1000)],
                             "threshold": [1.0 + k for k in range(1000)]},
                       subjects=3, **k),
     r"would make 3,000,000 runs \(1 conditions x 1,000,000 cells x 3 subjects\), above the "
     r"2,000,000"),
    (lambda **k: Condition.artificial("c", WORDS, 3_000_000, seed=1, **k),
     r"3,000,000 word tokens make a stream of about 27,000,001 characters, above the "
     r"16,777,216"),
])
def test_an_oversized_study_is_refused_unless_asked_for(make, words):
    with pytest.raises(ValueError, match=words):
        make()


def test_an_oversized_plan_is_accepted_with_the_keyword_and_costs_nothing_to_make():
    # Distinct values: a grid value listed twice is refused.
    study = Study([Condition.artificial("c", WORDS, 100, seed=1)], unitlearn.Params(),
                  grid={"decay": [0.01 + k / 1e5 for k in range(1000)],
                        "threshold": [1.0 + k for k in range(1000)]}, subjects=3,
                  allow_large=True)
    assert study.size.runs == 3_000_000
    assert study._plan.job(2_999_999).subject == 2


class _Client:
    def __init__(self, status):
        self.status = status


class CommClosedError(Exception):
    pass


@pytest.mark.parametrize("status, error, lost", [
    ("running", CommClosedError("closed"), True),
    ("running", OSError("reset by peer"), True),
    # Dask's own TypeError of a future cancelled as the scheduler goes.
    ("connecting", TypeError("exceptions must derive from BaseException"), True),
    ("closed", KeyError("x"), True),
    ("running", TypeError("a fault of the runs' own"), False),
])
def test_a_lost_cluster_is_told_from_other_errors(status, error, lost):
    from unitlearn.study import runners

    with pytest.raises(StudyError if lost else type(error)) as caught:
        with runners.cluster_losses(_Client(status), "the runs finished"):
            raise error
    if lost:
        assert caught.value.status == 4
        assert str(caught.value) == ("the cluster was lost (its scheduler, or every worker a "
                                     "task could go to, went away); the runs finished are kept: "
                                     "run again with --resume")
