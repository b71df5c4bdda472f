"""What the README's Python section says: its example runs as written, and
the seeds it names as one run are one run."""

import os
import re
import subprocess

import pytest

import unitlearn
from conftest import ROOT, program_path, run_program, write_files


def test_the_example_runs_as_written():
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n## Python\n"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    assert len(code.strip().splitlines()) <= 10
    # As the README says to run it, from the project's root.
    done = subprocess.run(["/usr/bin/python3", "-c", code], cwd=ROOT, capture_output=True,
                          text=True, check=True, env=dict(os.environ, PYTHONPATH="python"))
    lines = done.stdout.splitlines()
    assert lines[0].split() == ["rank", "unit", "items", "weight"]
    assert lines[1].split()[:3] == ["1", "ne/si/fa/", "3"]


SAME_RUN = [
    ([1, 65538, 196612, -65536], "congruent modulo 65537"),
    ([-1, 65536], "congruent modulo 65537"),
    ([0, 65537, 131074], "the state 0"),
    ([0.5, 65537.5], "with a fraction"),
    ([1.8, 1.8000001], "neighbouring singles"),
    ([16777216, 16777217], "one single"),
]


@pytest.fixture(scope="module")
def seed_run(example):
    prm, stream = example
    params = unitlearn.Params.read(prm).replace(stream_length=3000)
    return lambda seed: unitlearn.run(params.replace(seed=seed), stream).check().raw


@pytest.mark.parametrize("seeds,why", SAME_RUN)
def test_seeds_that_give_one_run(seed_run, seeds, why):
    first = seed_run(seeds[0])
    assert all(seed_run(s) == first for s in seeds[1:]), why


def test_other_seeds_give_other_runs(seed_run):
    runs = {seed_run(s) for s in (1, 2, 65536, 0, 0.5, 1.8000002)}
    assert len(runs) == 6


def test_seed_texts_with_the_value_1(example):
    prm, stream = example
    prm = prm.replace(b"\r\n10920\r\n", b"\r\n3000\r\n")
    runs = {unitlearn.run_files(prm.replace(b"\r\n12345\r\n", b"\r\n" + text + b"\r\n"),
                                {"stream.txt": stream}).raw
            for text in (b"1", b"1.0", b"1e0", b"&H1", b"1abc", b"65538")}
    assert len(runs) == 1


def test_seed_0_takes_the_least_units_at_every_step(example):
    prm, stream = example
    sizes = set()
    unitlearn.run(unitlearn.Params.read(prm).replace(seed=65537, stream_length=2000), stream,
                  observe=lambda step: sizes.add(step.percept_size))
    assert sizes == {1}


def test_the_library_example_builds_and_runs_as_written(scratch, example):
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n## Using unitlearn as a library\n"):readme.index("\n## Python\n")]
    code = re.search(r"```cpp\n(.*?)```", section, re.S).group(1)
    assert "int main(" in code
    (scratch / "example.cc").write_text(code)
    # As the README builds it, against the library built beside the program.
    library = os.path.join(os.path.dirname(program_path()), "libunitlearn.a")
    built = subprocess.run(["g++", "-std=c++20", "-Wall", "-Wextra", f"-I{ROOT / 'include'}",
                            "example.cc", library, "-o", "example"], cwd=scratch,
                           capture_output=True, text=True)
    assert (built.returncode, built.stderr) == (0, "")
    prm, stream = example
    write_files(scratch / "run", {"prm98.tmp": prm, "stream.txt": stream})
    done = subprocess.run([str(scratch / "example"), "run"], cwd=scratch, capture_output=True,
                          text=True, check=True)
    lines = done.stdout.splitlines()
    size = len(run_program(prm, {"stream.txt": stream}).result_file)
    assert lines[0] == f"in memory: {size} bytes of resp98.tmp, the heaviest of 19 units ne/si/fa/"
    assert lines[1] == "in run: status 0, the same bytes"
    assert lines[2].startswith("step 500 took ")
    assert lines[3] == "stopped: status 130, *Rupture*"


def test_the_study_example_runs_as_written(tmp_path):
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n## Studies\n"):readme.index("\n### The study file (TOML)\n")]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    # Its "out" is relative: it runs where the user is, here a scratch directory.
    code += ("import hashlib\n"
             "print(again.tables.runs.loc[16, 'run'], hashlib.sha256(result.raw).hexdigest() == "
             "again.tables.runs.loc[16, 'result_sha256'], len(tables.runs))\n")
    done = subprocess.run(["/usr/bin/python3", "-c", code], cwd=tmp_path, capture_output=True,
                          text=True, env=dict(os.environ, PYTHONPATH=str(ROOT / "python")))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["17", "True", "180"]
    assert (tmp_path / "out" / "study.json").exists()


def _command_lines(readme: str):
    """Each `python3 -m unitlearn COMMAND ...` the README shows, with the
    options it gives: in running text between its backquotes, in an
    indented block to the line's end (a backslash continues it)."""
    inline = r"`[^`\n]*-m unitlearn (\w+)([^`]*)`"
    block = r"^    [^\n]*-m unitlearn (\w+)((?:[^\n]*\\\n)*[^\n]*)"
    for pattern in (inline, block):
        for m in re.finditer(pattern, readme, re.M):
            yield m.group(1), set(re.findall(r"--[a-z][a-z-]*", m.group(2).split("#")[0]))


def test_the_command_lines_it_shows_are_the_parsers():
    import argparse

    from unitlearn.cli import make_parser

    readme = (ROOT / "README.md").read_text()
    sub = next(a for a in make_parser()._actions if isinstance(a, argparse._SubParsersAction))
    options = {name: {o for a in command._actions for o in a.option_strings}
               for name, command in sub.choices.items()}
    shown = list(_command_lines(readme))
    assert {name for name, _ in shown} == set(options)
    for name, given in shown:
        assert given <= options[name], (name, given - options[name])
    # And every option of every command is told somewhere.
    for name, known in options.items():
        for option in known - {"-h", "--help"}:
            assert f"`{option}" in readme or f"[{option}" in readme or f" {option} " in readme, \
                (name, option)
