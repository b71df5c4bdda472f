"""A wrong type given to a public entry is refused, naming the argument and
what it takes, instead of being taken for a plausible value (b"x" as the
text "b'x'", an int as a number of zero bytes, "ab" as two targets)."""

import pytest

import unitlearn
from unitlearn import streams

STREAM = b"ab/cd//ab/cd//"
WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"]]


def prm():
    return unitlearn.Params(stream_length=14).to_prm()


@pytest.mark.parametrize("call, error, message", [
    # Params: texts are str, numbers are numbers, targets a list of texts
    (lambda: unitlearn.Params(targets=[b"bi/ku/ta/"]), TypeError, "targets[0] is a text (str), not bytes"),
    (lambda: unitlearn.Params(targets="ab/"), TypeError, "targets is a list of texts (str), not str"),
    (lambda: unitlearn.Params(targets=3), TypeError, "targets is a list of texts (str), not int"),
    (lambda: unitlearn.Params(data_file=b"stream.txt"), TypeError, "data_file is a text (str), not bytes"),
    (lambda: unitlearn.Params(data_file=None), TypeError, "data_file is a text (str), not None"),
    (lambda: unitlearn.Params(decay="0.02"), TypeError, "decay is a number, not str"),
    (lambda: unitlearn.Params(max_units=True), TypeError, "max_units is a number, not bool"),
    (lambda: unitlearn.Params(stream_length="40"), TypeError, "stream_length is a number, not str"),
    (lambda: unitlearn.Params(preload=[("ab/", "1")]), TypeError, "preload[0]'s weight is a number"),
    (lambda: unitlearn.Params(preload=[(b"ab/", 1)]), TypeError, "preload[0]'s unit is a text (str)"),
    (lambda: unitlearn.Params(preload="ab/"), TypeError, "preload is a list of (unit, weight) pairs"),
    (lambda: unitlearn.single("1"), TypeError, "value is a number, not str"),
    (lambda: unitlearn.Params.read(3), TypeError, "source is the file's bytes, its path or a run directory, not int"),
    # runs: data are bytes, str or a Stream; params a Params; files a mapping
    (lambda: unitlearn.run(unitlearn.Params(), 3600), TypeError, "data is bytes, a str or a unitlearn.streams.Stream, not int"),
    (lambda: unitlearn.run(unitlearn.Params(), None), TypeError, "data is bytes, a str or a unitlearn.streams.Stream, not None"),
    (lambda: unitlearn.run(None, STREAM), TypeError, "params is a unitlearn.Params, not None"),
    (lambda: unitlearn.run({"decay": 0.1}, STREAM), TypeError, "params is a unitlearn.Params, not dict"),
    (lambda: unitlearn.run_files(prm(), None), TypeError, "files maps file names to their bytes (a dict), not None"),
    (lambda: unitlearn.run_files(prm(), {"stream.txt": 14}), TypeError, "files['stream.txt'] is bytes, a str"),
    (lambda: unitlearn.run_files(None, {"stream.txt": STREAM}), TypeError, "parameter_file is bytes, a str"),
    (lambda: unitlearn.run_files(prm(), {3: STREAM}), TypeError, "a name in files is a file name (str or bytes), not int"),
    (lambda: unitlearn.run_directory(None), TypeError, "path is a directory's path"),
    (lambda: unitlearn.run(unitlearn.Params(), STREAM, observe=3), TypeError, "observe is a function or None, not int"),
    (lambda: unitlearn.run_files(prm(), {"stream.txt": STREAM}, progress="bar"), TypeError, "progress is a function or None, not str"),
    (lambda: unitlearn.run(unitlearn.Params(), STREAM, stop=True), TypeError, "stop is a unitlearn.StopSource or None, not bool"),
    (lambda: unitlearn.Params().to_prm(stream_length="40"), TypeError, "stream_length is a number, not str"),
    # results: targets are texts or their number, the source bytes or a path
    (lambda: unitlearn.read_result(b"curves\r\n", targets="ab"), TypeError, "targets is a list of target texts, their number or None, not str"),
    (lambda: unitlearn.read_result(b"curves\r\n", targets=[b"ab/"]), TypeError, "targets[0] is a text (str), not bytes"),
    (lambda: unitlearn.read_result(b"curves\r\n", report_mode="2"), TypeError, "report_mode is a number or None, not str"),
    (lambda: unitlearn.read_result(5), TypeError, "source is the result file's bytes, its path or a run directory, not int"),
    (lambda: unitlearn.read_trace(b"curves\r\n", targets="ab"), TypeError, "targets is a list of target texts"),
    # streams: lines are str; words lists of items or item-separated texts
    (lambda: streams.from_text(b"bi-ku-ta do-ra-pe\n"), TypeError, "lines is a text (str) or a list of lines (str), not bytes"),
    (lambda: streams.from_text([b"bi-ku-ta"]), TypeError, "line 1 is a text (str), not bytes"),
    (lambda: streams.from_text(42), TypeError, "lines is a text (str) or a list of lines (str), not int"),
    (lambda: streams.artificial_language("bikuta", 10, 1), TypeError, "words is a list of words"),
    (lambda: streams.artificial_language(["bikuta", "dorape"], 10, 1), ValueError, "word 1 'bikuta' has no item separator"),
    (lambda: streams.artificial_language([[b"bi", b"ku"]], 10, 1), TypeError, "an item of word 1 is a text (str), not bytes"),
    (lambda: streams.artificial_language([3, 4], 10, 1), TypeError, "word 1 is a list of items or an item-separated text, not int"),
    (lambda: streams.artificial_language(WORDS, "10", 1), TypeError, "tokens is a whole number, not str"),
    (lambda: streams.artificial_language(WORDS, 10.5, 1), TypeError, "tokens is a whole number, not float"),
    (lambda: streams.artificial_language(WORDS, 10, 1, record_words="5"), TypeError, "record_words is a whole number or None"),
    (lambda: streams.artificial_language(WORDS, 10, 1, no_immediate_repeat="no"), TypeError, "no_immediate_repeat is True or False, not str"),
    (lambda: unitlearn.study.Condition.artificial("c", "bi-ku-ta", 10, 1), TypeError, "words is a list of words"),
    (lambda: unitlearn.study.Condition("c", b"bi/ku/ta//", words="bi/ku/ta/"), TypeError, "words is a list of texts (str), not str"),
    (lambda: unitlearn.study.Condition("c", 3600, words=["bi/ku/ta/"]), TypeError, "stream is the data file's bytes or its text (str), not int"),
])
def test_a_wrong_type_is_refused_by_name(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value).startswith(message), str(raised.value)


def test_the_right_types_still_pass():
    import numpy as np
    p = unitlearn.Params(decay=np.float32(0.25), max_units=np.int64(2), targets=("ab/",),
                         preload=[["ab/", 2]])
    assert (p.decay, p.max_units, p.preload) == (0.25, 2, (("ab/", 2.0),))
    for data in (STREAM, STREAM.decode(), bytearray(STREAM), memoryview(STREAM),
                 streams.from_text("ab cd\nab cd", items="characters")):
        assert unitlearn.run(p.replace(preload=None), data).status == 0
    assert streams.artificial_language(["bi/ku/", "do-ra"], 6, 1).words == ("bi/ku/", "do/ra/")


def test_a_study_file_whose_words_are_one_text_is_refused(tmp_path):
    toml = tmp_path / "s.toml"
    toml.write_text('[[condition]]\nname = "x"\nwords = "bi-ku-ta"\ntokens = 5\nseed = 1\n')
    with pytest.raises(TypeError, match="words is a list of words"):
        unitlearn.study.from_toml(toml)


# The first length a run refuses; 16,777,217 is stored as 16,777,216.
def test_params_warn_of_a_stream_length_no_run_takes():
    with pytest.warns(UserWarning, match="beyond 16,777,216 characters"):
        p = unitlearn.Params(stream_length=16777218)
    assert p.stream_length == 16777218
    result = unitlearn.run(p, STREAM)
    assert result.failure.code == 6 and result.failure.report.startswith("Dépassement de capacité")
    assert result.raw == b""
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert unitlearn.Params(stream_length=16777217).stream_length == 16777216
    assert unitlearn.params.longest_stream() == 16777216


@pytest.mark.parametrize("raw, message", [
    (b" 2 \nab/\n 1.5 \ncd/\n 1 \ncurves\n", "not a result file: no CR LF line ends; was it converted to LF?"),
    (b"garbage", "not a result file: no CR LF line ends in its 7 bytes"),
    (b"x" * 1_000_000, "not a result file: no CR LF line ends in its 1000000 bytes"),
    (b"hello\r\n", "these bytes are not a result file"),
])
def test_bytes_no_run_leaves_are_refused(raw, message):
    for read in (unitlearn.read_result, unitlearn.read_trace):
        with pytest.raises(ValueError) as raised:
            read(raw)
        assert str(raised.value).startswith(message)


def test_a_file_cut_in_its_first_line_still_reads_as_incomplete():
    raw = unitlearn.run(unitlearn.Params(stream_length=14, report_mode=1), STREAM).raw
    assert raw.startswith(b" 1 \r\n")
    for cut in (b"", b" ", b" 1", b" 1 ", b" 1 \r"):
        result = unitlearn.read_result(cut, report_mode=1)
        assert not result.complete and result.lexicon.empty
    for cut in (b"c", b"curves", b"curves\r"):
        assert not unitlearn.read_result(cut, report_mode=0).complete
