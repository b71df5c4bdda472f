"""`check`: every slip flagged on a small fixture, nothing on the bundled
example, and the fields shown as the program reads them."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

from unitlearn import check, check_study

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "language" / "prm98.tmp"
LINES = ["stream.txt", "2", "12345", "0", ".02", ".01", "1", "3", "6", "1", ".5", ".5", "1",
         "40", "2", "bi/ku/", "ku/ta/"]
STREAM = b"bi/ku/ta/" * 4 + b"/"  # 37 characters


def prm(lines=LINES, end=b"\r\n"):
    return b"".join((ln.encode("latin-1") if isinstance(ln, str) else ln) + end for ln in lines)


def replaced(number, text):
    lines = list(LINES)
    lines[number] = text
    return lines


def clean(number, text):
    """The fixture with the stream length of STREAM and one field replaced."""
    lines = replaced(13, "37")
    lines[number] = text
    return lines


def findings(data, directory=None):
    return [str(f) for f in check.check(data, directory)[1]]


@pytest.fixture
def run_dir(tmp_path):
    (tmp_path / "stream.txt").write_bytes(STREAM)
    return tmp_path


def test_the_bundled_example_flags_nothing():
    text, status = check.report(EXAMPLE.read_bytes(), EXAMPLE.parent)
    assert status == 0
    assert text.endswith("no warnings")


def test_a_clean_fixture_flags_nothing(run_dir):
    assert findings(prm(replaced(13, "37")), run_dir) == []


@pytest.mark.parametrize("data, expected", [
    # text after a number that was ignored, in a number field and in a number text
    (prm(replaced(8, "6x")), ["line 9 (max_items): 'x' after the number '6' is ignored"]),
    (prm(replaced(8, "1.2.3")), ["line 9 (max_items): '.3' after the number '1.2' is ignored",
                                 "line 9 (max_items): max_items 1.20000005 is not a whole number"]),
    (prm(replaced(4, ".02 per step")), ["line 5 (decay): 'per step' after the number '.02' is ignored"]),
    (prm(replaced(6, "one")), ["line 7 (min_units): 'one' holds no number: it is read as 0",
                               "line 7 (min_units): min_units 0 is below 1"]),
    # a byte-order mark
    (b"\xef\xbb\xbf" + prm(), ["line 1: the file begins with a byte-order mark"]),
    # a target without its final "/"
    (prm(replaced(16, "ku/ta")), ["line 17 (target 2): the target 'ku/ta' does not end with"]),
    # more targets listed than counted
    (prm(replaced(14, "1")), ["line 17: 1 more line(s) after the last field read are never read"]),
    # a name over 129 characters
    (prm(replaced(0, "d/" * 65)), ["line 1 (data_file): the data file name has 130 characters"]),
    # seeds that alias
    (prm(replaced(2, "65538")), ["file (seed): seed 65538 gives the same generator start as seed 1"]),
    (prm(replaced(2, "65537")), ["file (seed): seed 65537 gives the generator start 0"]),
    (prm(replaced(2, "16777217")), ["file (seed): seed 16777217 gives the same generator start as seed 65281: it is stored as the single 16777216"]),
])
def test_each_slip_is_flagged(data, expected):
    got = findings(data)
    assert len(got) == len(expected), got
    for line, start in zip(got, expected):
        assert line.startswith(start), line


def test_line_ends_without_their_pair(run_dir):
    # "1 LF 3" is one number field: the program reads 13 there.
    data = prm(LINES[:6]) + b"1\n" + prm(LINES[7:])
    text, status = check.report(data, None)
    assert "1 line end(s) made of a line feed without a carriage return (lines 7)" in text
    assert "  min_units          number 13 " in text
    data = prm(LINES[:3]) + b"0\r" + prm(replaced(13, "37")[4:])
    assert findings(data, run_dir) == [
        "file: 1 line end(s) made of a carriage return without a line feed (lines 4): "
        "the program's files end their lines with CR LF"]


def test_fewer_targets_listed_than_counted():
    text, status = check.report(prm(replaced(14, "3")), None)
    assert status == 2  # the run would stop at this file
    assert "the reading stops: 62 Entrée hors des limites du fichier" in text
    assert "file (target_count): 3 targets are counted but the file lists only 2" in text


def test_a_stream_length_beyond_the_data_file(run_dir):
    assert findings(prm(), run_dir) == [
        "line 14 (stream_length): the stream length 40 is beyond the data file's 37 "
        "characters: the run would stop with \"Entrée hors des limites du fichier\""]
    # a byte 26 ends the stream
    (run_dir / "stream.txt").write_bytes(STREAM + b"\x1a" + b"x" * 100)
    assert len(findings(prm(replaced(13, "38")), run_dir)) == 1
    (run_dir / "stream.txt").unlink()
    assert findings(prm(), run_dir) == [
        f"line 1 (data_file): the data file '{run_dir / 'stream.txt'}' cannot be read "
        f"(No such file or directory)"]


# The slips a run passes without a word (it exits 0 on most), each flagged
# with the stream of 37 characters beside the file.
@pytest.mark.parametrize("lines, stream, expected", [
    (clean(7, "0"), STREAM, "line 8 (max_units): max_units 0 is below 1: every percept takes 1 unit"),
    (clean(6, "5"), STREAM, "line 7 (min_units): min_units 5 is above max_units 3: every percept takes 4 units, not"),
    (clean(6, "9"), STREAM, "line 7 (min_units): min_units 9 is above max_units 3: percepts take 4 to 8 units, not"),
    (clean(6, "1.5"), STREAM, "line 7 (min_units): min_units 1.5 is not a whole number"),
    (clean(6, "0"), STREAM, "line 7 (min_units): min_units 0 is below 1"),
    (clean(1, "3"), STREAM, "line 2 (report_mode): report mode 3 is neither 1"),
    (clean(13, "18"), STREAM, "line 14 (stream_length): the stream length 18 is below the data file's 37 characters"),
    (clean(13, "0"), STREAM, "line 14 (stream_length): the stream length 0 is 0 or less: the run makes no step, reads nothing and stops"),
    (clean(13, "-1"), STREAM, "line 14 (stream_length): the stream length -1 is 0 or less"),
    (clean(13, "16777218"), STREAM, "line 14 (stream_length): the stream length 16777218 is beyond 16,777,216 characters"),
    (clean(13, "1E9"), STREAM, "line 14 (stream_length): the stream length 1e+09 is beyond 16,777,216 characters"),
    (clean(8, "11"), STREAM, "line 9 (max_items): max_items 11 is not a whole number from 1 to 10"),
    (clean(8, "0"), STREAM, "line 9 (max_items): max_items 0 is not a whole number from 1 to 10"),
    (clean(13, "46"), b"bi/ku/ta//\r\n" * 3 + b"bi/ku/ta//",
     "line 1 (data_file): the data file holds 3 line end(s) (the first at character 11)"),
    (clean(13, "37"), b"bikuta" * 6 + b"b", "line 1 (data_file): the data file holds no \"/\""),
])
def test_each_silent_slip_is_flagged(run_dir, lines, stream, expected):
    (run_dir / "stream.txt").write_bytes(stream)
    got = findings(prm(lines), run_dir)
    assert len(got) == 1 and got[0].startswith(expected), got


def test_the_longest_stream_is_not_flagged(run_dir):
    # 16,777,217 is read as the single 16,777,216: a run takes it.
    for length in ("16777216", "16777217"):
        assert findings(prm(replaced(13, length))) == []


# A device or a named pipe is never read (/dev/zero never ends; a pipe with
# no writer would wait for ever); check says it cannot count it.
@pytest.mark.parametrize("kind", ["device", "fifo"])
def test_a_data_file_that_cannot_be_counted_is_not_read(tmp_path, kind):
    if kind == "device":
        name, what = "/dev/zero", "a device or socket"
    else:
        name, what = str(tmp_path / "pipe"), "a named pipe"
        os.mkfifo(name)
    (tmp_path / "prm98.tmp").write_bytes(prm(replaced(0, name)))
    done = subprocess.run([sys.executable, "-m", "unitlearn", "check", str(tmp_path / "prm98.tmp")],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 1, done.stderr
    assert done.stdout.splitlines()[-1] == (
        f"  line 1 (data_file): the data file {name!r} is {what}: its characters cannot be "
        f"counted without reading it as the run would, which check does not do")


def test_a_study_file_and_each_of_its_conditions(tmp_path):
    words = '[["bi", "ku", "ta"], ["do", "ra", "pe"]]'
    toml = tmp_path / "study.toml"
    toml.write_text(f"""
[study]
subjects = 2
[params]
max_units = 0
[grid]
decay = [0.01, 0.02]
[[condition]]
name = "plain"
words = {words}
tokens = 20
seed = 1
[[condition]]
name = "lines"
text = "lines.txt"
""")
    (tmp_path / "lines.txt").write_text("bi-ku-ta do-ra-pe\n")
    text, status = check_study.report(toml)
    assert status == 1
    lines = text.splitlines()
    assert lines[0] == f"{toml}: 8 run(s): 2 condition(s) x 2 grid cell(s) x 2 subject(s)"
    assert lines[1] == "  condition plain: 181 characters, 8 targets"
    assert lines[3:] == [
        "2 warning(s):",
        "  runs 1-4: plain: max_units: max_units 0 is below 1: every percept takes 1 unit",
        "  runs 5-8: lines: max_units: max_units 0 is below 1: every percept takes 1 unit"]
    # The bundled study is clean; a broken one says why.
    assert check_study.report(ROOT / "examples" / "study" / "four_words.toml")[1] == 0
    toml.write_text('[[condition]]\nname = "x"\nwords = "bikuta"\ntokens = 5\nseed = 1\n')
    text, status = check_study.report(toml)
    assert status == 2 and "words" in text


def test_the_command_line(tmp_path):
    (tmp_path / "prm98.tmp").write_bytes(prm(clean(8, "6x")))
    (tmp_path / "stream.txt").write_bytes(STREAM)
    done = subprocess.run([sys.executable, "-m", "unitlearn", "check",
                           str(tmp_path / "prm98.tmp")], capture_output=True, text=True)
    assert done.returncode == 1
    assert done.stdout.splitlines()[0] == f"{tmp_path / 'prm98.tmp'}: read as the program reads it"
    assert done.stdout.splitlines()[-1] == "  line 9 (max_items): 'x' after the number '6' is ignored"
    done = subprocess.run([sys.executable, "-m", "unitlearn", "check", str(EXAMPLE)],
                          capture_output=True, text=True)
    assert (done.returncode, done.stdout.splitlines()[-1]) == (0, "no warnings")


def test_a_study_file_refuses_directory(tmp_path):
    # Its runs read their conditions' streams, not a data file: --directory
    # would be ignored, so it is refused in one line.
    study = ROOT / "examples" / "study" / "four_words.toml"
    done = subprocess.run([sys.executable, "-m", "unitlearn", "check", str(study),
                           "--directory", str(tmp_path)], capture_output=True, text=True)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == (f"{study}: --directory applies to parameter files, not to a study "
                           f"file (its runs are checked against its conditions' streams)\n")
