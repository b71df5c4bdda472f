#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/seeds/.

whole_run: the bundled example and the runs of the program tests (their
parameter files as the tests' Settings make them), each as the parameter
file, a byte 0x1E, then the data file (named data.txt).
field_reader: the file contents of the field reader and number conversion
test tables and the parameter files above, each after a plan byte, in turn
0x00 (number fields only), 0xAA (text fields only) and 0x64 (number, text,
number, text ...).

Run from the repository root after changing those fixtures.
"""
import pathlib
import re
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEEDS = ROOT / "fuzz" / "seeds"
SEPARATOR = b"\x1e"


def settings(**changes):
    """The fields of tests/support/run_settings.h, with `changes`."""
    s = dict(data_file="data.txt", report_mode="1", seed="1", preload=[], decay=".25",
             interference=".125", min_units="1", max_units="3", max_items="10",
             new_weight="2", match_bonus="1", repeat_bonus=".5", threshold="1.5",
             stream_length="14", targets=["ab/", "cd/"], target_count=None)
    s.update(changes)
    fields = [s["data_file"], s["report_mode"], s["seed"]] + (s["preload"] or ["0"])
    fields += [s[k] for k in ("decay", "interference", "min_units", "max_units", "max_items",
                              "new_weight", "match_bonus", "repeat_bonus", "threshold",
                              "stream_length")]
    fields.append(s["target_count"] or str(len(s["targets"])))
    fields += s["targets"]
    return "".join(f + "\r\n" for f in fields).encode("latin-1")


def whole_run_seeds():
    example = ROOT / "examples" / "language"
    parameters = (example / "prm98.tmp").read_bytes().replace(b"stream.txt", b"data.txt", 1)
    yield "example", parameters, (example / "stream.txt").read_bytes()

    three = b"ab/cd//ab/cd//"
    sixteen = b"ab/cd//" * 15
    tail = ".25\r\n.125\r\n1\r\n3\r\n10\r\n2\r\n1\r\n.5\r\n1.5\r\n14\r\n2\r\nab/\r\ncd/\r\n"
    yield "trace", settings(), three
    yield "final_lexicon", settings(report_mode="2"), three
    yield "curves_alone", settings(report_mode="1.5"), three
    yield "no_targets", settings(report_mode="0", targets=[]), three
    yield "sixteen_steps", settings(stream_length="100", targets=["ab/", "ab/cd/"]), sixteen
    yield "no_step", settings(report_mode="2", stream_length="0", targets=[],
                              preload=["1", "3", "x/", "1.5", "y/", "-2", "z/", "0"]), b""
    yield "short_stream", settings(), b"ab/cd//"
    yield "stream_longer", settings(stream_length="7"), three
    yield "max_items_11", settings(max_items="11"), three
    yield "seed_overflow", settings(seed="1E39"), three
    yield "target_count_half", settings(target_count="32767.5"), three
    yield "one_line_commas", b"data.txt,1,1,0,.25,.125,1,3,10,2,1,.5,1.5,14,2,ab/,cd/\r\n", three
    yield "blanks", ("  data.txt  ,  1 , 1 ,0\r\n" + tail).encode(), three
    yield "quoted", (b"\"data.txt\"\r\n1\r\n\"1\"\r\n0\r\n\".25\"\r\n\".125\"\r\n1\r\n3\r\n10\r\n"
                     b"2\r\n1\r\n.5\r\n1.5\r\n14\r\n2\r\n\"ab/\"\r\n\"cd/\"\r\n"), three
    yield "preload_flag_2", ("data.txt\r\n1\r\n1\r\n2\r\n" + tail).encode(), three
    yield "seed_letters", ("data.txt\r\n1\r\n1xyz\r\n0\r\n" + tail).encode(), three
    yield "number_forms", settings(seed="&H10", decay="2.5E-1", interference="1.25D-1",
                                   new_weight="2!", match_bonus="1#", max_units="3%"), three
    yield "three_item_records", settings(stream_length="100", targets=[]), b"ab/cd/ef//" * 10


def c_literals(text):
    """The byte strings of the first string literal(s) of each table row."""
    literal = r'"(?:[^"\\]|\\.)*"'
    for match in re.finditer(r"^\s*\{((?:%s\s*)+)," % literal, text, re.M):
        data = b""
        for piece in re.findall(literal, match.group(1)):
            body = piece[1:-1]
            i = 0
            while i < len(body):
                c = body[i]
                if c != "\\":
                    data += c.encode("utf-8")
                    i += 1
                    continue
                e = body[i + 1]
                if e == "x":
                    j = i + 2
                    while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                        j += 1
                    data += bytes([int(body[i + 2:j], 16) & 0xFF])
                    i = j
                    continue
                data += {"r": b"\r", "n": b"\n", "t": b"\t", "0": b"\0"}.get(e, e.encode())
                i += 2
        yield data


def main():
    shutil.rmtree(SEEDS, ignore_errors=True)
    (SEEDS / "whole_run").mkdir(parents=True)
    (SEEDS / "field_reader").mkdir(parents=True)
    for name, parameters, data in whole_run_seeds():
        (SEEDS / "whole_run" / name).write_bytes(parameters + SEPARATOR + data)

    contents = []
    for test in ("field_reader_test.cc", "number_text_test.cc"):
        contents += c_literals((ROOT / "tests" / "textio" / test).read_text())
    contents += [parameters for _, parameters, _ in whole_run_seeds()]
    unique = sorted(set(contents))
    plans = (0x00, 0xAA, 0x64)
    for i, content in enumerate(unique):
        plan = plans[i % len(plans)]
        (SEEDS / "field_reader" / ("%03d" % i)).write_bytes(bytes([plan]) + content)


if __name__ == "__main__":
    main()
