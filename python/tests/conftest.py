"""Shared helpers: the program built beside the module, run as a controlling
program runs it, in a scratch directory."""

import os
import pathlib
import shutil
import subprocess
import tempfile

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
