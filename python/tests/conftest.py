"""Shared helpers: the program built beside the module, run as a controlling
program runs it, in a scratch directory."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "language"


def program_path() -> str:
    return os.path.abspath(os.environ.get("UNITLEARN_PROGRAM", ROOT / "build" / "unitlearn"))


def cases_tool_path() -> str:
    return os.path.abspath(os.environ.get("UNITLEARN_CASES", ROOT / "build" / "unitlearn_cases"))


class ProgramRun:
    """The program's exit status, its report line and resp98.tmp (None when
    it left none)."""

    def __init__(self, status, report, result_file):
        self.status = status
        self.report = report
        self.result_file = result_file


def report_line(output: bytes) -> str:
    """The first line the program wrote, without its line ends."""
    lines = [line for line in output.replace(b"\r", b"\n").split(b"\n") if line]
    return lines[0].decode("utf-8") if lines else ""


def run_program_in(directory) -> ProgramRun:
    done = subprocess.run([program_path()], cwd=directory, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    resp = pathlib.Path(directory) / "resp98.tmp"
    return ProgramRun(done.returncode, report_line(done.stdout),
                      resp.read_bytes() if resp.exists() else None)


def write_files(directory, files):
    for name, content in files.items():
        path = pathlib.Path(directory) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)


def run_program(parameter_file: bytes, files: dict) -> ProgramRun:
    """Runs the program over these files in a fresh directory."""
    with tempfile.TemporaryDirectory() as directory:
        write_files(directory, {"prm98.tmp": parameter_file, **files})
        return run_program_in(directory)


def read_tree(directory) -> dict:
    """Every file under `directory` by its relative name ("sub/data.txt")."""
    root = pathlib.Path(directory)
    return {p.relative_to(root).as_posix(): p.read_bytes()
            for p in sorted(root.rglob("*")) if p.is_file()}


@pytest.fixture(scope="session")
def example():
    """The bundled example: (parameter file bytes, stream bytes)."""
    return (EXAMPLE / "prm98.tmp").read_bytes(), (EXAMPLE / "stream.txt").read_bytes()


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory() as directory:
        yield pathlib.Path(directory)


@pytest.fixture(scope="session")
def generated_cases():
    """The C++ tests' generated cases: (seed, parameter file, other files)."""
    out = tempfile.mkdtemp(prefix="unitlearn-cases-")
    try:
        subprocess.run([cases_tool_path(), "1", "300", out], check=True)
        cases = []
        for seed in range(1, 301):
            files = read_tree(pathlib.Path(out) / str(seed))
            cases.append((seed, files.pop("prm98.tmp"), files))
        return cases
    finally:
        shutil.rmtree(out)


# A real Dask cluster on this machine, shared by the tests of studies and fits.


def _dask(*args, env, log):
    return subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_" + args[0], *args[1:]],
                            env=env, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    """A scheduler and two workers, each its own process, on localhost."""
    distributed = pytest.importorskip("distributed")
    where = tmp_path_factory.mktemp("dask")
    env = dict(os.environ, PYTHONPATH=str(ROOT / "python") + os.pathsep + os.environ.get(
        "PYTHONPATH", ""), DASK_DISTRIBUTED__WORKER__DAEMON="False")
    scheduler_file = where / "scheduler.json"
    log = open(where / "log.txt", "wb")
    processes = [_dask("scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                       "--scheduler-file", str(scheduler_file), env=env, log=log)]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists():
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.1)
        for name in ("worker-1", "worker-2"):
            processes.append(_dask("worker", "--scheduler-file", str(scheduler_file),
                                   "--nthreads", "2", "--no-nanny", "--no-dashboard",
                                   "--name", name, "--local-directory", str(where / name),
                                   env=env, log=log))
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client
        client.close()
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        for process in processes:
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        log.close()
        shutil.rmtree(where, ignore_errors=True)
