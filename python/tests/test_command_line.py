"""The command line as a user meets it: each command's help says what every
argument is, the program's help names every command, and a slip in the
arguments (a bad --jobs, a file where the output directory goes, a malformed
scheduler address, a missing file) is one line naming it once, never a
traceback."""

import argparse
import subprocess

import pytest

from conftest import ROOT, program_path
from unitlearn.cli import main, make_parser

FIT = ROOT / "examples" / "fit" / "saffran1996_adults.toml"
STUDY = ROOT / "examples" / "study" / "four_words.toml"


def _commands():
    action = next(a for a in make_parser()._actions if isinstance(a, argparse._SubParsersAction))
    return action.choices


@pytest.mark.parametrize("name", sorted(_commands()))
def test_every_commands_help_describes_it_and_each_argument(name):
    command = _commands()[name]
    assert command.description, f"{name} --help has no description"
    for action in command._actions:
        assert action.help, f"{name}: {action.dest} has no help text"


def test_the_programs_help_names_every_command_with_an_example():
    done = subprocess.run([program_path(), "--help"], capture_output=True, text=True, check=True)
    for name in _commands():
        assert f"  python3 -m unitlearn {name} " in done.stdout, name
        assert f"      python3 -m unitlearn {name} " in done.stdout, name


def _one_line(capsys, before: int = 0) -> str:
    """Standard error's one line (after the `before` lines the command says
    as it starts: the study's size)."""
    err = capsys.readouterr().err
    assert err.count("\n") == before + 1 and "Traceback" not in err, err
    return err.rstrip("\n").split("\n")[-1]


@pytest.mark.parametrize("command", [
    ["fit", str(FIT), "--out", "OUT"],
    ["experiments", "saffran1996-adults", "--out", "OUT"],
    ["experiments", "saffran1996-adults", "--out", "OUT", "--subjects", "3"],
])
@pytest.mark.parametrize("jobs,reason", [("0", "must be 1 or more, not 0"),
                                         ("-1", "must be 1 or more, not -1"),
                                         ("x", "not a whole number: 'x'")])
def test_a_bad_count_of_threads_is_refused_in_one_line(tmp_path, capsys, command, jobs, reason):
    command = [tmp_path.as_posix() + "/out" if a == "OUT" else a for a in command]
    with pytest.raises(SystemExit) as stopped:
        main([*command, "--jobs", jobs])
    assert stopped.value.code == 2
    assert _one_line(capsys).endswith(f"argument --jobs: {reason}")
    assert not (tmp_path / "out").exists()


def test_no_subjects_is_refused_before_anything_runs(tmp_path, capsys):
    with pytest.raises(SystemExit) as stopped:
        main(["experiments", "saffran1996-adults", "--out", str(tmp_path / "out"),
              "--subjects", "0"])
    assert stopped.value.code == 2
    assert _one_line(capsys).endswith("argument --subjects: must be 1 or more, not 0")


@pytest.mark.parametrize("command,before", [
    (["fit", str(FIT), "--out", "FILE"], 0),
    (["experiments", "saffran1996-adults", "--out", "FILE", "--subjects", "2"], 0),
    (["study", str(STUDY), "--out", "FILE"], 1),
])
def test_a_file_where_the_output_directory_goes_is_one_line(tmp_path, capsys, command, before):
    taken = tmp_path / "taken"
    taken.write_text("a file of the user's\n")
    assert main([str(taken) if a == "FILE" else a for a in command]) == 2
    assert _one_line(capsys, before) == f"{taken}: not a directory (a file is in its place)"
    assert taken.read_text() == "a file of the user's\n"


def test_a_malformed_scheduler_address_for_a_fit_is_one_line(tmp_path, capsys):
    assert main(["fit", str(FIT), "--out", str(tmp_path / "out"),
                 "--scheduler", "nonsense"]) == 2
    assert _one_line(capsys).startswith(
        "--scheduler nonsense: not a scheduler address (tcp://HOST:PORT): ")


@pytest.mark.parametrize("command", [["study", "MISSING", "--out", "OUT"],
                                     ["fit", "MISSING", "--out", "OUT"],
                                     ["check", "MISSING"]])
def test_a_missing_file_is_named_once_with_its_reason(tmp_path, capsys, command):
    missing = tmp_path / "nosuch.toml"
    line = {"MISSING": str(missing), "OUT": str(tmp_path / "out")}
    status = main([line.get(a, a) for a in command])
    assert status == 2
    out = capsys.readouterr()
    assert (out.err + out.out).strip() == f"{missing}: No such file or directory"


def test_a_study_files_slip_names_the_file_once(tmp_path, capsys):
    toml = tmp_path / "study.toml"
    toml.write_text('[params]\nfoo = 1\n[[condition]]\nname = "a"\n'
                    'words = [["bi", "ku"], ["ta", "do"]]\ntokens = 10\nseed = 1\n')
    assert main(["study", str(toml), "--out", str(tmp_path / "out")]) == 2
    assert _one_line(capsys) == f"{toml}: [params] 'foo' is no parameter a study may set"
    assert main(["check", str(toml)]) == 2
    assert capsys.readouterr().out == f"{toml}: [params] 'foo' is no parameter a study may set\n"
    # A fit file given to check is no study file: said once, with the file.
    assert main(["check", str(FIT)]) == 2
    assert capsys.readouterr().out.startswith(f"{FIT}: unknown tables ['fit', ")
