"""Parameter files: written by Params, read by the program's own reader."""

import random
import struct

import pytest

import unitlearn
from unitlearn.params import number_text
from conftest import run_program

EXAMPLE_PARAMS = unitlearn.Params(stream_length=10920, seed=12345, targets=(
    "bi/ku/ta/", "do/ra/pe/", "lu/go/mi/", "ne/si/fa/", "ta/do/ra/", "ku/ta/do/"))

ROUND_TRIPS = {
    "the example": EXAMPLE_PARAMS,
    "awkward numbers": unitlearn.Params(
        report_mode=1.5, seed=-0.5, decay=0.1, interference=1 / 3, min_units=0,
        max_units=16777217, max_items=1e-7, new_weight=3.4e38, match_bonus=-2.5,
        repeat_bonus=123456789, threshold=1.17549435e-38, stream_length=0),
    "texts that need quotes": unitlearn.Params(
        data_file="a, b.txt", stream_length=5,
        preload=(("x\r\ny/", 2), (" lead/", -1.5), ("trail/ ", 0), ("\tz/", 1e-3),
                 ("", 4), ("ba", 2.5), ("/", 7), ('a"b/', 1), ("é/", 3)),
        targets=("t, u/", "", "\r\n", "ü/")),
    "a preload flag with no entries": unitlearn.Params(stream_length=3, preload=()),
}


@pytest.mark.parametrize("name", ROUND_TRIPS)
def test_round_trip(name):
    p = ROUND_TRIPS[name]
    prm = p.to_prm()
    assert unitlearn.Params.read(prm) == p
    assert prm.endswith(b"\r\n") and prm.count(b"\n") == prm.count(b"\r\n")


def test_the_bundled_file_reads_as_its_params(example):
    prm, _ = example
    assert unitlearn.Params.read(prm) == EXAMPLE_PARAMS
    assert repr(EXAMPLE_PARAMS).startswith("Params(data_file='stream.txt', report_mode=2, "
                                           "seed=12345, preload=None, decay=0.02,")


def test_numbers_are_stored_as_singles_and_read_back_by_the_program():
    rng = random.Random(5)
    for _ in range(3000):
        bits = rng.getrandbits(32)
        value = struct.unpack("<f", struct.pack("<I", bits))[0]
        if value != value or abs(value) in (float("inf"),) or 0 < abs(value) < 1.2e-38:
            continue
        text = number_text(value)
        prm = unitlearn.Params(decay=value, new_weight=value, stream_length=1).to_prm()
        reading = unitlearn.read_parameter_file(prm)
        assert reading.decay == value, text
        assert reading.field("new_weight").value == value, text
    assert number_text(unitlearn.single(0.02)) == "0.02"
    assert unitlearn.Params(decay=0.02).decay == struct.unpack("<f", struct.pack("<f", 0.02))[0]


@pytest.mark.parametrize("text", ['a"b, c', "nul\x00", "ctrl-z\x1a"])
def test_texts_a_parameter_file_cannot_hold(text):
    with pytest.raises(ValueError):
        unitlearn.Params(stream_length=1, targets=(text,)).to_prm()


def test_values_a_single_cannot_hold():
    for value in (1e39, float("inf"), float("nan")):
        with pytest.raises(ValueError):
            unitlearn.Params(decay=value)


LARGEST = 2.0 ** 128 - 2.0 ** 104  # the largest single


@pytest.mark.parametrize("value, expected", [
    (0.1, struct.unpack("<f", struct.pack("<f", 0.1))[0]),
    (1 + 2.0 ** -24, 1.0),                         # a half: to the even single
    (1 + 3 * 2.0 ** -24, 1 + 2.0 ** -22),
    (-(2.0 ** -150) * 3, -(2.0 ** -149) * 2),      # below the normal range, halves to even
    (LARGEST, LARGEST),
    (LARGEST + 2.0 ** 103 - 2.0 ** 75, LARGEST),   # just under the half past the largest
    (2.0 ** 128 - 2.0 ** 103, ValueError),         # that half: to infinity
    (-1e39, ValueError),
])
def test_one_single_rounding_for_params_and_seeds(value, expected):
    # The library's rounding, used by both (they differed past the range).
    from unitlearn import _native, params, seeds
    assert seeds.single is params.single is unitlearn.single
    if expected is ValueError:
        for single in (params.single, _native.single):
            with pytest.raises(ValueError, match="beyond the range of a single"):
                single(value)
    else:
        assert params.single(value) == _native.single(value) == expected


@pytest.mark.parametrize("name", ROUND_TRIPS)
def test_the_seed_line_is_patched_by_params_alone(name):
    params = ROUND_TRIPS[name]
    around = params.prm_around_seed()
    for seed in (1, 65537, -3, 0.5, 1e30):
        assert unitlearn.Params.prm_with_seed(around, seed) == params.replace(seed=seed).to_prm()


def example_lines(**changes):
    """The bundled parameter file's lines, some changed (by field name)."""
    lines = {"data_file": "stream.txt", "report_mode": "2", "seed": "12345", "preload": "0",
             "decay": ".02", "interference": ".01", "min_units": "1", "max_units": "3",
             "max_items": "6", "new_weight": "1", "match_bonus": ".5", "repeat_bonus": ".5",
             "threshold": "1", "stream_length": "10920", "target_count": "2",
             "targets": ["bi/ku/ta/", "ne/si/fa/"]}
    lines.update(changes)
    return [v for k, v in lines.items() if k != "targets"] + lines["targets"]


def joined(lines, end=b"\r\n"):
    return b"".join(line.encode() + end for line in lines)


HAND_WRITTEN = {
    # Line feeds alone end no field: the data file name runs to the end of
    # the file, and the next field finds nothing.
    "LF-only line ends": joined(example_lines(), b"\n"),
    # A carriage return alone does end a field.
    "CR-only line ends": joined(example_lines(), b"\r"),
    "a stray letter after a number": joined(example_lines(max_items="6x", decay=".02e")),
    "a stray letter before a number": joined(example_lines(max_items="x6")),
    "a target without its final slash": joined(example_lines(targets=["bi/ku/ta", "ne/si/fa/"])),
    "blanks around fields": joined(example_lines(data_file="  stream.txt  ", seed=" 12345 ")),
    "fields after a comma": b"stream.txt,2,12345,0,.02,.01,1,3,6,1,.5,.5,1,10920,1,bi/ku/ta/\r\n",
    "more targets listed than counted": joined(example_lines(target_count="1")),
    "fewer targets listed than counted": joined(example_lines(target_count="3")),
    "a seed with letters after it": joined(example_lines(seed="12345abc")),
}


@pytest.mark.parametrize("name", HAND_WRITTEN)
def test_hand_written_files_read_as_the_program_reads_them(name, example):
    """The program on the hand-written file and a run of what Params.read
    made of it give the same status, report and bytes."""
    prm = HAND_WRITTEN[name]
    _, stream = example
    program = run_program(prm, {"stream.txt": stream})
    try:
        params = unitlearn.Params.read(prm)
    except unitlearn.RunFailure as failure:
        assert (failure.code, failure.report) == (program.status, program.report)
        assert program.result_file is None
        return
    result = unitlearn.run(params, stream)
    assert (result.status, result.report, result.raw) == (
        program.status, program.report, program.result_file)


def test_what_the_hand_written_files_were_read_as():
    lf = unitlearn.read_parameter_file(HAND_WRITTEN["LF-only line ends"])
    assert lf.failure.code == 62 and lf.failure.report.startswith("Entrée hors des limites")
    assert [f.name for f in lf.fields] == ["data_file"]
    assert lf.fields[0].value == HAND_WRITTEN["LF-only line ends"].replace(b"\n", b"").decode()
    assert unitlearn.Params.read(HAND_WRITTEN["CR-only line ends"]) == \
        unitlearn.Params.read(joined(example_lines()))
    stray = unitlearn.Params.read(HAND_WRITTEN["a stray letter after a number"])
    assert (stray.max_items, stray.decay) == (6, unitlearn.single(0.02))
    assert unitlearn.Params.read(HAND_WRITTEN["a stray letter before a number"]).max_items == 0
    assert unitlearn.Params.read(HAND_WRITTEN["a target without its final slash"]).targets == (
        "bi/ku/ta", "ne/si/fa/")
    assert unitlearn.Params.read(HAND_WRITTEN["more targets listed than counted"]).targets == (
        "bi/ku/ta/",)
    reading = unitlearn.read_parameter_file(HAND_WRITTEN["more targets listed than counted"])
    assert reading.unread_bytes == len(b"ne/si/fa/\r\n")
    table = reading.table()
    assert list(table.columns) == ["name", "index", "value", "source"]
    assert b"".join(table["source"]) + b"ne/si/fa/\r\n" == \
        HAND_WRITTEN["more targets listed than counted"]


def test_a_target_without_its_slash_never_matches(example):
    _, stream = example
    params = unitlearn.Params.read(HAND_WRITTEN["a target without its final slash"])
    curves = unitlearn.run(params, stream).check().curves
    assert (curves[curves["target"] == "bi/ku/ta"]["value"] == 0).all()
    assert (curves[curves["target"] == "ne/si/fa/"]["value"] > 0).any()


def test_read_from_a_path_or_a_directory(scratch, example):
    prm, _ = example
    (scratch / "prm98.tmp").write_bytes(prm)
    assert unitlearn.Params.read(scratch) == unitlearn.Params.read(scratch / "prm98.tmp") == \
        unitlearn.Params.read(str(scratch / "prm98.tmp")) == EXAMPLE_PARAMS


def test_counts_a_params_cannot_say():
    with pytest.raises(ValueError, match="target count"):
        unitlearn.Params.read(joined(example_lines(target_count="1.5")))
