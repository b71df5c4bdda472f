"""Designs: per-subject streams, frequencies, sentences, exposure, named test
items, gold lists against brute-force counts over the stream, and the
study-file mistakes that are refused."""

import json
from collections import Counter

import pytest

import unitlearn
from unitlearn import designs
from unitlearn.study import Study, from_config

SAN2 = ["pa-bi-ku", "ti-bu-do", "go-la-tu", "da-ro-pi"]


def records_of(stream: bytes):
    """The stream's records as lists of items, read directly from its bytes."""
    text = stream.decode()
    assert text.endswith("//")
    return [[i for i in r.split("/") if i] for r in text.split("//") if r]


def brute_part_words(stream: bytes, words, n: int) -> Counter:
    """Every run of n items within a record that is no word: with words all
    n items long, exactly the runs that span a word boundary."""
    counts = Counter()
    for record in records_of(stream):
        for i in range(len(record) - n + 1):
            unit = "".join(f"{x}/" for x in record[i:i + n])
            if unit not in words:
                counts[unit] += 1
    return counts


def test_frequencies_are_exact_and_part_words_match_a_brute_force_count():
    design = designs.Design(words=SAN2, frequencies=[45, 45, 90, 90], minutes=3)
    drawn = design.draw(11)
    assert drawn.counts == {"pa/bi/ku/": 45, "ti/bu/do/": 45, "go/la/tu/": 90, "da/ro/pi/": 90}
    assert Counter(drawn.tokens) == Counter(drawn.counts)
    assert all(a != b for a, b in zip(drawn.tokens, drawn.tokens[1:]))
    assert drawn.notes == ()
    assert dict(drawn.part_words) == dict(brute_part_words(drawn.stream, drawn.words, 3))
    assert not set(drawn.nonwords) & designs.heard_runs(
        [[w.split("/")[:-1] for w in drawn.tokens]], 3)


def test_junctions_are_met_exactly():
    design = designs.Design(words=SAN2, frequencies=[45, 45, 90, 90], minutes=3,
                            junctions=[("go-la-tu", "da-ro-pi", 45), ("da-ro-pi", "go-la-tu", 45)])
    for seed in (1, 2):
        drawn = design.draw(seed)
        pairs = Counter(zip(drawn.tokens, drawn.tokens[1:]))
        assert pairs[("go/la/tu/", "da/ro/pi/")] == pairs[("da/ro/pi/", "go/la/tu/")] == 45
        assert drawn.counts["da/ro/pi/"] == 90 and drawn.part_words["tu/da/ro/"] == 45
        assert all(a != b for a, b in zip(drawn.tokens, drawn.tokens[1:]))
        assert dict(drawn.part_words) == dict(brute_part_words(drawn.stream, drawn.words, 3))
    with pytest.raises(ValueError, match="junctions: the transition counts cannot be met"):
        designs.Design(words=SAN2, tokens_per_word=10,
                       junctions=[("pa-bi-ku", "ti-bu-do", 11)]).draw(1)


def test_repeats_that_cannot_be_avoided_are_said_and_fewest():
    drawn = designs.Design(words=SAN2[:2], frequencies=[10, 30]).draw(1)
    repeats = sum(a == b for a, b in zip(drawn.tokens, drawn.tokens[1:]))
    assert repeats == 19  # 30 tokens in at most 11 runs
    assert drawn.notes == ("no_immediate_repeat could not be kept: 19 immediate repeat(s), "
                           "as ti/bu/do/ has 30 of the 40 tokens",)


@pytest.mark.parametrize("exposure, tokens", [
    ({"tokens_per_word": 45}, 180), ({"tokens": 181}, 181),
    ({"minutes": 2}, 180), ({"minutes": 2, "syllable_rate": 135}, 90)])
def test_exposure(exposure, tokens):
    assert len(designs.Design(words=SAN2, **exposure).draw(1).tokens) == tokens


def test_sentences_are_records():
    fixed = designs.Design(words=SAN2, tokens=12, sentences=4).draw(2)
    assert [len(r) for r in records_of(fixed.stream)] == [12, 12, 12]
    ranged = designs.Design(words=SAN2, tokens=200, sentences=[1, 3]).draw(2)
    lengths = [len(r) // 3 for r in records_of(ranged.stream)]
    assert sum(lengths) == 200 and set(lengths[:-1]) <= {1, 2, 3} and len(set(lengths)) == 3
    # One word a sentence: no part-word is ever heard.
    single = designs.Design(words=SAN2, tokens=40, sentences=1).draw(2)
    assert single.part_words == {}
    lexical = designs.Design(words=SAN2, tokens=40, sentences=1, part_words_from="lexicon")
    assert set(lexical.draw(2).part_words.values()) == {0}


def test_named_items_are_checked_against_the_stream():
    ok = designs.Design(words=SAN2, tokens_per_word=45,
                        test_items={"part_words": ["tu-da-ro", "pi-go-la"]}).draw(1)
    assert ok.named["part_words"] == ("tu/da/ro/", "pi/go/la/")
    for items, message in [
        ({"part_words": ["bi-ku-pa"]}, "'bi/ku/pa/' never occurs across a word boundary"),
        ({"part_words": ["pa-bi-ku"]}, "'pa/bi/ku/' is a word"),
        ({"nonwords": ["tu-da-ro"]}, "'tu/da/ro/' occurs in the stream"),
        ({"words": ["tu-pi-ro"]}, "'tu/pi/ro/' is no word"),
    ]:
        with pytest.raises(ValueError, match=message):
            designs.Design(words=SAN2, tokens_per_word=45, test_items=items).draw(1)


def config(**condition):
    return {"study": {"subjects": 3},
            "condition": [{"name": "c", "seed": 5, **condition}],
            "test": [{"name": "w-pw", "targets": "words", "foils": "part_words"}]}


def test_per_subject_streams_are_reproducible_different_and_checked_on_load(tmp_path):
    study = from_config(config(words=SAN2, tokens_per_word=20, stream_per_subject=True))
    c = study.conditions[0]
    streams = [c.for_subject(n).stream for n in (1, 2, 3)]
    assert len(set(streams)) == 3
    for n in (1, 2, 3):
        again = designs.Design(words=SAN2, tokens_per_word=20).draw(5 + n - 1)
        assert again.stream == streams[n - 1]
    study.run(jobs=2)
    # Each run walked its subject's stream.
    for job in study.planned:
        assert job.params.stream_length == len(streams[job.subject - 1])
        assert unitlearn.run(job.params, streams[job.subject - 1]).raw is not None
    study.save(tmp_path)
    manifest = json.loads((tmp_path / "study.json").read_text())
    subjects = manifest["conditions"][0]["stream_per_subject"]["subjects"]
    assert [s["seed"] for s in subjects] == [5, 6, 7]
    assert Study.load(tmp_path).tables.equals(study.tables)
    (tmp_path / subjects[1]["stream"]).write_bytes(b"pa/bi/ku//")
    with pytest.raises(ValueError, match="checksum"):
        Study.load(tmp_path)


def test_random_lexicons_per_subject_with_their_own_trials():
    syllables = [c + v for c in "bdgkpt" for v in "aiu"]
    study = from_config({
        "study": {"subjects": 2},
        "condition": [{"name": "c", "seed": 9, "random_words": {
            "lengths": [2, 2, 3, 3, 4, 4], "syllables": syllables}, "tokens": 120,
            "sentences": 4, "part_words": "lexicon", "stream_per_subject": True}],
        "test": [{"name": "w-pw", "targets": "words", "foils": "part_words", "trials": 30}]})
    first, second = (study.condition("c").for_subject(n) for n in (1, 2))
    assert first.words != second.words
    assert sorted(len(w.split("/")) - 1 for w in first.words) == [2, 2, 3, 3, 4, 4]
    trials = study.planned[0].trials
    assert len(trials) == 30
    assert all(t.target in first.words and t.foil in first.part_words for t in trials)
    assert all(t.target.count("/") == t.foil.count("/") for t in trials)


@pytest.mark.parametrize("change, message", [
    (lambda c: c["condition"][0].update(words=["tupiro", "golabu"], tokens=10),
     r"word 1 'tupiro' has no item separator: write its items as a list"),
    (lambda c: c["condition"][0].update(words=["tupiro", "golabu"], tokens=10,
                                        sentences=2),
     r"words: word 1 'tupiro' has no item separator"),
    (lambda c: c["condition"][0].update(words=SAN2, tokens=10, test_items={
        "part_words": ["tudaro"]}),
     r"test_items.part_words: 'tudaro' would be a word of one item; write its syllables as "
     r"a list \(such as \['tu', 'da', 'ro'\]\)"),
    (lambda c: c.update(params={"stream_length": 100}),
     r"\[params\] stream_length would apply to every condition .* remove it"),
    (lambda c: c.update(grid={"decay": [0.01, 0.02, 0.01]}),
     r"\[grid\] decay lists 0.01 twice; list each value once"),
    (lambda c: c.update(grid={"decay": [0.02, 0.0200000001]}),
     r"\[grid\] decay lists 0.0200000001 as 0.02 and 0.0200000001, which a run holds as "
     "the same single"),
    (lambda c: c["condition"][0].update(tokens_per_word=3, tokens=4, stream_per_subject=True),
     "give one of tokens, tokens_per_word, minutes"),
])
def test_study_file_mistakes_are_refused_with_the_key_and_the_fix(change, message):
    c = config(words=SAN2, tokens=40)
    change(c)
    with pytest.raises(ValueError, match=message):
        from_config(c)


def test_duplicate_grid_values_are_refused_from_python_too():
    with pytest.raises(ValueError, match="lists 0.5 twice"):
        Study([from_config(config(words=SAN2, tokens=40)).conditions[0]],
              grid={"interference": [0.5, 0.5]})


def test_the_readmes_design_example_runs_as_written():
    import os
    import re
    import subprocess

    from conftest import ROOT

    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n### Designs in the study file\n"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    code = code.replace("subjects=30", "subjects=3")
    done = subprocess.run(["/usr/bin/python3", "-c", code], cwd=ROOT, capture_output=True,
                          text=True, env=dict(os.environ, PYTHONPATH="python"))
    assert done.returncode == 0, done.stderr
    assert "words-vs-nonwords" in done.stdout


def test_a_batch_over_a_stream_per_subject_gives_the_studys_tables():
    import pandas as pd

    from unitlearn import scoring
    from unitlearn import study as study_module

    study = from_config({
        "study": {"subjects": 3}, "grid": {"decay": [0.02, 0.04]},
        "condition": [{"name": "own", "seed": 5, "words": SAN2, "tokens_per_word": 15,
                       "stream_per_subject": True},
                      {"name": "shared", "seed": 5, "words": SAN2, "tokens_per_word": 15,
                       "sentences": 3}],
        "test": [{"name": "w-pw", "targets": "words", "foils": "part_words"}]})
    want = study.run(jobs=2)
    jobs, prms = study.planned, study.parameter_files()
    batches = []
    for name in ("own", "shared"):
        picked = [k for k, job in enumerate(jobs) if job.condition == name]
        for at in range(0, len(picked), 4):  # batches of 4 runs, across subjects
            ks = picked[at:at + 4]
            batches.append(scoring.run_batch([jobs[k] for k in ks], study.condition(name),
                                             [prms[k] for k in ks]))
    frames = {}
    for table in study_module.TABLES:
        frames[table] = pd.concat([pd.DataFrame(b[table]) for b in batches],
                                  ignore_index=True)
    got = study_module._typed(study_module.StudyTables(**frames))
    assert got.differences(want) == []
    assert len(got.trials) and len(set(got.runs["result_sha256"])) == len(got.runs)


def test_check_reads_each_subjects_own_stream(tmp_path):
    from unitlearn import check_study

    path = tmp_path / "own.toml"
    path.write_text('[study]\nsubjects = 3\n[[condition]]\nname = "own"\n'
                    'words = ["pa-bi-ku", "ti-bu", "go-la-tu-da"]\ntokens = 60\nseed = 3\n'
                    'sentences = [1, 3]\nstream_per_subject = true\n')
    study = from_config({"study": {"subjects": 3}, "condition": [{
        "name": "own", "words": ["pa-bi-ku", "ti-bu", "go-la-tu-da"], "tokens": 60, "seed": 3,
        "sentences": [1, 3], "stream_per_subject": True}]})
    lengths = {len(study.condition("own").for_subject(n).stream) for n in (1, 2, 3)}
    assert len(lengths) > 1  # the sentences make the streams' lengths differ
    text, status = check_study.report(path)
    assert (status, text.splitlines()[-1]) == (0, "no warnings"), text


def test_part_words_of_mixed_lengths_match_a_slow_count():
    syllables = [c + v for c in "bdgkpt" for v in "aiu"]
    design = designs.Design(random_words={"lengths": [2, 3, 4, 2], "syllables": syllables},
                            tokens=200, sentences=[1, 5])
    drawn = design.draw(4)
    sentences, word_items = [], {w: w.split("/")[:-1] for w in drawn.words}
    at = 0
    for record in records_of(drawn.stream):
        sentence, k = [], 0
        while k < len(record):
            token = drawn.tokens[at]
            sentence.append(word_items[token])
            k += len(word_items[token])
            at += 1
        sentences.append(sentence)
    # Slowly: every run with a word start strictly inside it, no word.
    slow = Counter()
    for sentence in sentences:
        items = [i for w in sentence for i in w]
        starts = {sum(len(w) for w in sentence[:k]) for k in range(len(sentence))}
        for n in (2, 3, 4):
            for i in range(len(items) - n + 1):
                run = "".join(f"{x}/" for x in items[i:i + n])
                if any(b in starts for b in range(i + 1, i + n)) and run not in drawn.words:
                    slow[run] += 1
    assert dict(drawn.part_words) == dict(slow.most_common())
    assert designs.heard_runs(sentences, 2) == {
        "".join(f"{x}/" for x in items[i:i + n]) for s in sentences
        for items in [[i for w in s for i in w]] for n in (1, 2)
        for i in range(len(items) - n + 1)}


def test_lexical_part_words_are_a_words_end_and_anothers_start_as_long_as_the_first():
    words = [["ba", "bi"], ["du", "da", "di", "do"], ["ka", "ki", "ku"]]
    drawn = designs.Design(words=words, tokens=30, sentences=1,
                           part_words_from="lexicon").draw(1)
    expected = set()
    for a in words:
        for b in words:
            if a is not b:
                for k in range(1, len(a)):
                    if k <= len(b):
                        expected.add("".join(f"{x}/" for x in a[k:] + b[:k]))
    assert set(drawn.part_words) == expected
    # du/da/di/do/ then ba/bi/: its last item and ba/bi/ (k = 3 needs 3 items of ba/bi/).
    assert "do/ba/bi/" not in drawn.part_words and "di/do/ba/bi/" in drawn.part_words
