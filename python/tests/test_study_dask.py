"""A study on real Dask clusters started by the test: a worker killed
mid-study costs only its tasks and the tables stay those of a thread run; a
scheduler lost mid-study is said in one line, and --resume finishes the
study from what was written; a fit ends so too."""

import contextlib
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")

ROOT = Path(__file__).resolve().parents[2]
STUDY = ROOT / "examples" / "study" / "four_words.toml"
ENV = dict(os.environ, PYTHONPATH=str(ROOT / "python"), DASK_DISTRIBUTED__WORKER__DAEMON="False")
NAMES = ("runs", "lexicons", "curves", "items", "scores", "segmentation")


@contextlib.contextmanager
def cluster(where: Path, workers=2, threads=1):
    """A scheduler and `workers` one-process workers on localhost; yields
    (address, {name: worker process}, scheduler process)."""
    scheduler_file = where / "scheduler.json"
    log = open(where / "dask-log.txt", "wb")

    def start(*args):
        return subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_" + args[0],
                                 *args[1:]], env=ENV, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)

    processes = [start("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                       "--scheduler-file", str(scheduler_file))]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists():
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        named = {}
        for n in range(1, workers + 1):
            named[f"worker-{n}"] = start(
                "worker", "--scheduler-file", str(scheduler_file), "--nthreads", str(threads),
                "--no-nanny", "--no-dashboard", "--name", f"worker-{n}",
                "--local-directory", str(where / f"worker-{n}"))
            processes.append(named[f"worker-{n}"])
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(workers, timeout=60)
            address = client.scheduler.address
        yield address, named, processes[0]
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        log.close()


def study_file(tmp_path, subjects):
    path = tmp_path / "study.toml"
    path.write_text(STUDY.read_text().replace("subjects = 30", f"subjects = {subjects}"))
    return path


def tables_of(out):
    return {name: (out / f"{name}.csv").read_bytes() for name in NAMES}


def study_command(*args):
    return [sys.executable, "-m", "unitlearn", "study", *map(str, args), "--no-figures"]


@pytest.fixture(scope="module")
def on_threads(tmp_path_factory):
    where = tmp_path_factory.mktemp("threads")
    toml = study_file(where, 100)
    done = subprocess.run(study_command(toml, "--out", where / "out", "--jobs", 2), env=ENV,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return toml, tables_of(where / "out")


def wait_for(journal: Path, count: int, process):
    deadline = time.monotonic() + 120
    while not (journal.exists() and journal.read_bytes().count(b"\n") >= count):
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline, "no chunk was written in time"
        time.sleep(0.02)
    return journal.read_bytes().count(b"\n")


def test_a_worker_killed_mid_study_costs_only_its_tasks(on_threads, tmp_path):
    toml, expected = on_threads
    out = tmp_path / "out"
    with cluster(tmp_path) as (address, workers, _):
        process = subprocess.Popen(study_command(toml, "--out", out, "--scheduler", address),
                                   env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        written = wait_for(out / "partial" / "journal.jsonl", 2, process)
        os.killpg(workers["worker-2"].pid, signal.SIGKILL)
        stdout, stderr = process.communicate(timeout=300)
    assert process.returncode == 0, stderr
    assert stdout.startswith(f"four-words: 600 runs on the cluster at {address}")
    import unitlearn.study
    assert written < len(unitlearn.study.from_toml(toml).chunks()) - 4  # killed midway
    assert tables_of(out) == expected


def test_a_lost_scheduler_is_one_line_and_resume_finishes_the_study(on_threads, tmp_path):
    toml, expected = on_threads
    out = tmp_path / "out"
    with cluster(tmp_path) as (address, _, scheduler):
        process = subprocess.Popen(study_command(toml, "--out", out, "--scheduler", address),
                                   env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        wait_for(out / "partial" / "journal.jsonl", 2, process)
        os.killpg(scheduler.pid, signal.SIGKILL)
        _, stderr = process.communicate(timeout=300)
    lines = [line for line in stderr.splitlines() if " runs, about " not in line]
    assert "Traceback" not in stderr and len(lines) == 1, stderr
    assert lines[0].startswith(f"the cluster at {address} was lost")
    assert lines[0].endswith("the runs finished are kept: run again with --resume")
    assert process.returncode == 4
    assert not (out / "study.json").exists()

    done = subprocess.run(study_command(toml, "--out", out, "--resume", "--jobs", 2), env=ENV,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert tables_of(out) == expected


def test_a_scheduler_lost_mid_fit_is_one_line_and_resume_finishes_the_fit(tmp_path):
    fit_file = tmp_path / "fit.toml"
    text = (ROOT / "examples" / "fit" / "saffran1996_adults.toml").read_text()
    assert "samples = 40\n" in text
    fit_file.write_text(text.replace("samples = 40\n", "samples = 200\nbatch = 4\n"))
    out = tmp_path / "out"
    command = [sys.executable, "-m", "unitlearn", "fit", str(fit_file), "--out", str(out)]
    with cluster(tmp_path) as (address, _, scheduler):
        process = subprocess.Popen([*command, "--scheduler", address], env=ENV,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # A header line and two batches of candidates written.
        wait_for(out / "candidates.csv", 9, process)
        os.killpg(scheduler.pid, signal.SIGKILL)
        stdout, stderr = process.communicate(timeout=300)
    assert "Traceback" not in stderr and len(stderr.splitlines()) == 1, stderr
    assert stderr.startswith(f"the cluster at {address} was lost")
    assert stderr.rstrip("\n").endswith(
        "the candidates finished are kept: run again with --resume")
    assert process.returncode == 4 and stdout == ""
    kept = (out / "candidates.csv").read_bytes().count(b"\n") - 1

    done = subprocess.run([*command, "--resume", "--jobs", "2"], env=ENV, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    total, now = map(int, re.match(r".*?: (\d+) candidates \((\d+) run now",
                                   done.stdout).groups())
    assert now == total - kept and kept >= 8
