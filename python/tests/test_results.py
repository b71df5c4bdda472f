"""Result files read as tables: every generated case's tables write back to
its bytes; units holding line ends; files cut short."""

import subprocess

import pytest

import unitlearn
from unitlearn.results import parse_result, whole_number_line
from conftest import ROOT

CRLF = b"\r\n"


def number_line(value: float) -> bytes:
    """The program's number line for a value read from one (7 significant
    digits at most), written independently of the reader."""
    if value == 0:
        return b" 0 "
    mantissa, exponent = f"{abs(value):.6e}".split("e")
    digits = mantissa.replace(".", "").rstrip("0")
    n, p = len(digits), int(exponent) + 1
    if p - n >= -7 and p <= 7:
        body = (digits + "0" * (p - n) if p >= n else
                digits[:p] + "." + digits[p:] if p > 0 else "." + "0" * -p + digits)
    else:
        body = digits[0] + ("." + digits[1:] if n > 1 else "") + \
            f"E{'+' if p - 1 >= 0 else '-'}{abs(p - 1):02d}"
    return ("-" if value < 0 else " ").encode() + body.encode() + b" "


def text(value: str) -> bytes:
    return value.encode("utf-8", "surrogateescape")


def pairs(lexicon) -> bytes:
    return b"".join(text(u) + CRLF + number_line(w) + CRLF
                    for u, w in zip(lexicon["unit"], lexicon["weight"]))


def written(result, report_mode) -> bytes:
    """The bytes of a result file holding what `result`'s tables hold."""
    out = b""
    if report_mode == 1:
        by_step = dict(iter(result.trace.lexicon.groupby("step")))
        for row in result.trace.steps.itertuples():
            out += b"".join(line + CRLF for line in (
                number_line(row.step), number_line(row.chars_read), text(row.window),
                number_line(row.percept_size), text(row.percept), number_line(row.unit_count)))
            if row.step in by_step:
                out += pairs(by_step[row.step])
    elif report_mode == 2 and (result.complete or len(result.lexicon)):
        out += number_line(len(result.lexicon)) + CRLF + pairs(result.lexicon)
    if result.complete:
        out += b"curves" + CRLF + b"".join(number_line(v) + CRLF for v in result.curves["value"])
    return out


def test_number_lines_of_the_reference_writer():
    cases = {1.75: b" 1.75 ", 0.05: b" .05 ", -1: b"-1 ", 1234568: b" 1234568 ",
             12345680: b" 1.234568E+07 ", 1e7: b" 1E+07 ", 1.234e-5: b" 1.234E-05 ",
             1.23e-5: b" .0000123 ", 0.6666667: b" .6666667 "}
    assert {v: number_line(v) for v in cases} == cases


def test_step_number_lines():
    cases = {1: b" 1 ", 9999999: b" 9999999 ", 10000000: b" 1E+07 ",
             12345678: b" 1.234568E+07 ", 12345665: b" 1.234567E+07 ",
             16777216: b" 1.677722E+07 ", 99999995: b" 1E+08 "}
    assert {n: whole_number_line(n) for n in cases} == cases


def test_generated_results_write_back_to_their_bytes(generated_cases):
    """Whole files when the run ended normally, the whole records read when
    it did not; the data's records end in CR LF now and then, so units and
    windows hold line ends."""
    units_with_line_ends = cut = 0
    for seed, prm, files in generated_cases:
        result = unitlearn.run_files(prm, files)
        reading = unitlearn.read_parameter_file(prm)
        if reading.failure is not None:
            continue
        mode = reading.field("report_mode").value
        rebuilt = written(result, mode)
        if result.complete:
            assert rebuilt == result.raw, f"case {seed}"
        else:
            cut += 1
            assert result.raw.startswith(rebuilt), f"case {seed}"
            if mode == 1:
                assert not result.trace.complete
        lexicon = result.trace.lexicon if mode == 1 else result.lexicon
        units_with_line_ends += int(lexicon["unit"].str.contains("\r\n").sum())
        assert (lexicon["items"] == lexicon["unit"].str.count("/")).all()
        # Read back from the file alone, the layout guessed.
        again = unitlearn.read_result(result.raw)
        assert again.complete == result.complete, f"case {seed}"
        if result.complete and mode in (1, 2):
            assert again.lexicon.equals(result.lexicon), f"case {seed}"
    assert units_with_line_ends > 100 and cut > 10


def run_with(data: bytes, report_mode=2, targets=(), observe=None):
    params = unitlearn.Params(data_file="d.txt", report_mode=report_mode, seed=7, decay=0.05,
                              interference=0.05, min_units=1, max_units=2, max_items=4,
                              new_weight=2, match_bonus=1, repeat_bonus=0.5, threshold=1.5,
                              targets=targets)
    return unitlearn.run(params, data, observe=observe)


# Units holding line ends, as the observer sees them.
LINE_ENDS = [
    (b"a\nb/c/", "a\nb/"),                  # a bare line feed
    (b"\r\nc/d/", "\r\nc/"),                # the line end a data file's lines leave
    (b"e\r\nf/\r\n/g/", "e\r\nf/"),         # two, one a line of its own
]
# Units whose lines read as the file's own lines: such a file may be read in
# more than one way, each of which writes back to its bytes.
LOOKALIKES = [
    (b"x\r\n 2 \r\ny/z/", "x\r\n 2 \r\ny/"),
    (b"curves\r\n 1 \r\n/q/", "curves\r\n 1 \r\n/"),
]


@pytest.mark.parametrize("item,unit", LINE_ENDS + LOOKALIKES)
@pytest.mark.parametrize("mode", [1, 2])
def test_units_holding_line_ends(item, unit, mode):
    data = (item + b"k/") * 30 + b"/"
    steps = []
    result = run_with(data, report_mode=mode, targets=(unit, "k/"),
                      observe=lambda step: steps.append([u for u, _ in step.lexicon()]))
    assert result.complete
    assert unit in {u for units in steps for u in units}
    assert written(result, mode) == result.raw
    assert list(result.curves["target"].unique()) == [unit, "k/"]
    if (item, unit) in LOOKALIKES:
        return
    assert list(result.lexicon["unit"]) == steps[-1]
    if mode == 1:
        by_step = result.trace.lexicon.groupby("step")["unit"]
        assert [list(units) for _, units in by_step] == [s for s in steps if s]


def test_show_result_keeps_its_columns_when_a_unit_holds_a_line_feed(scratch):
    data = b"a\nb/c/" * 40 + b"/"
    result = run_with(data, targets=("a\nb/",))
    (scratch / "prm98.tmp").write_bytes(result.params.to_prm())
    (scratch / "resp98.tmp").write_bytes(result.raw)
    shown = subprocess.run(["sh", str(ROOT / "examples" / "show_result.sh"), str(scratch)],
                           capture_output=True, check=True).stdout.decode().splitlines()
    # The parameters as read come first, the targets' line ends shown too.
    assert shown[0] == "Parameters (prm98.tmp, as the program read them):"
    assert "  targets        a\\nb/" in shown
    start = shown.index(f"Learned lexicon ({len(result.lexicon)} units, heaviest first):")
    lexicon = shown[start + 1:start + 1 + len(result.lexicon)]
    for line, (unit, weight) in zip(lexicon, zip(result.lexicon["unit"], result.lexicon["weight"])):
        assert line.split()[0] == unit.replace("\n", "\\n")
        assert float(line.split()[-1]) == pytest.approx(weight, rel=1e-6)
    assert shown[-1].split()[0] == "a\\nb/" and len(shown[-1].split()) == 11


def test_a_trace_cut_anywhere_keeps_its_whole_records():
    result = run_with(b"ab/cd//ab/cd/ef//" * 3, report_mode=1, targets=("ab/",))
    raw, trace = result.raw, result.trace
    assert trace.complete and len(trace.steps) > 4
    # Where each record ends in the file.
    ends, at = [], 0
    for n in range(1, len(trace.steps) + 1):
        one = unitlearn.Result(status=None, complete=False, raw=None)
        one.__dict__["_tables"] = (None, None, unitlearn.Trace(
            trace.steps[trace.steps["step"] == n], trace.lexicon, False), False)
        at += len(written(one, 1))
        ends.append(at)
    assert raw[at:].startswith(b"curves")
    for cut in range(len(raw)):
        short = unitlearn.read_trace(raw[:cut], targets=("ab/",))
        assert not short.complete
        assert len(short.steps) == sum(1 for e in ends if e <= cut), cut
    assert unitlearn.read_trace(raw, targets=1).complete


def test_a_lexicon_file_without_curves_is_incomplete():
    result = run_with(b"ab/cd//" * 5, targets=("ab/",))
    raw = result.raw
    cut = raw[:raw.index(b"curves")]
    short = unitlearn.read_result(cut, targets=("ab/",), report_mode=2)
    assert not short.complete and short.curves.empty
    assert short.lexicon.equals(result.lexicon)
    with pytest.raises(unitlearn.RunFailure):
        short.check()


def test_targets_by_name_or_number_and_a_wrong_count():
    result = run_with(b"ab/cd//" * 5, targets=("ab/", "cd/"))
    by_number = unitlearn.read_result(result.raw, targets=2)
    assert list(by_number.curves["target"].unique()) == [1, 2]
    assert list(by_number.curves["value"]) == list(result.curves["value"])
    # Fewer values than targets: a file cut short; more: no result file.
    assert parse_result(result.raw, 2, 3)[3] is False
    with pytest.raises(ValueError, match="not a result file of report mode 2 with 1 targets"):
        parse_result(result.raw, 2, 1)


def test_trace_tables():
    result = run_with(b"ab/cd//ab/cd//", report_mode=1)
    steps, lexicon = result.trace.steps, result.trace.lexicon
    assert list(steps.columns) == ["step", "chars_read", "window", "percept_size", "percept",
                                   "unit_count"]
    assert list(lexicon.columns) == ["step", "rank", "unit", "items", "weight"]
    assert list(steps["step"]) == list(range(1, len(steps) + 1))
    assert steps["window"].iloc[0] == "ab/cd//"
