"""Designs of the field: the streams people hear in statistical-learning
experiments, with gold lists made from the stream actually drawn.

    from unitlearn import designs
    d = designs.Design(words=[["tu", "pi", "ro"], ["go", "la", "bu"], ...],
                       tokens_per_word=45, no_immediate_repeat=True)
    s = d.draw(seed=7)          # a DesignedStream: stream bytes, gold lists, notes
    s.sha256, s.part_words["tu/go/la/"], s.notes

A design gives:

- the words: fixed (`words`, each a list of syllables, "tu-pi-ro" or the unit
  "tu/pi/ro/"; a plain "tupiro" is refused, as it would be one item), or a
  lexicon drawn afresh for each stream (`random_words`: word lengths and a
  syllable inventory, each syllable used once while there are enough);
- the word frequencies (`frequencies`): whole counts per word, or weights that
  share out the exposure (largest remainders);
- the exposure: `tokens` (word tokens in all), `tokens_per_word`, or `minutes`
  at `syllable_rate` syllables a minute (270 by default), the tokens being the
  syllables over the mean word length, rounded;
- the order: at random (Python's random.Random(seed), the same on every
  machine) with exactly those counts, never the same word twice in a row when
  `no_immediate_repeat` and the counts allow it; when they do not (one word
  more than half the tokens plus one), the fewest repeats are made and
  `notes` says so;
- exact transitions (`junctions`: [word, next word, count]): the order is
  then mended by random swaps until those word-to-word transitions occur
  exactly that often (the part-words at a junction heard as often as some
  words);
- sentences (`sentences`): a number of words per sentence, or a range [lo, hi]
  drawn for each sentence, one record per sentence (the pause: the learner
  never joins items across it); absent: one continuous stream;
- named test items (`test_items`: words, part-words, nonwords, as the paper
  lists them), checked against the stream drawn: a named word must be a word,
  a named part-word must occur across a word boundary within a sentence, and
  a named nonword must never occur within a sentence; refused otherwise,
  naming the item.

Gold lists of a drawn stream: `words`; `part_words`, every item run as long
as a word (of each word length) that spans a word boundary within a sentence
and is no word, with its count (`part_words="lexicon"` instead: a word's
last items followed by another word's first items, heard or not, for designs
whose sentences may hold one word only); `nonwords`, the syllables in orders
never heard within a sentence; `sub_units`, the item pairs inside words of
three items or more that are no word.

Per-subject streams: subject n's stream is drawn with the seed `seed + (n -
1)` (`subject_seed`), so subject 1 hears the stream a single stream per
condition would be, and each subject's stream is redrawn and checked from its
seed alone.
"""

from __future__ import annotations

import hashlib
import math
import random
from collections import Counter
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field

DEFAULT_SYLLABLE_RATE = 270.0


def subject_seed(seed: int, subject: int) -> int:
    """The seed of subject `subject`'s (from 1) stream: seed + subject - 1."""
    return int(seed) + int(subject) - 1


def unit(items: Sequence[str]) -> str:
    return "".join(f"{i}/" for i in items)


def items_of(word, where: str = "words") -> list[str]:
    """A word's items from a list of syllables, "tu-pi-ro" or "tu/pi/ro/".
    A plain string such as "tupiro" is refused: it would be one item."""
    if isinstance(word, str):
        if "/" in word:
            parts = word.split("/")
            parts = parts[:-1] if parts[-1] == "" else parts
        elif "-" in word:
            parts = word.split("-")
        else:
            raise ValueError(
                f"{where}: {word!r} would be a word of one item; write its syllables "
                f"as a list ({[word[i:i + 2] for i in range(0, len(word), 2)]}), joined by "
                f"\"-\" or as a unit (\"{'/'.join(word[i:i + 2] for i in range(0, len(word), 2))}/\")")
    else:
        parts = [str(i) for i in word]
    for item in parts:
        if not item or any(c in item for c in "/\r\n\x1a"):
            raise ValueError(f"{where}: {word!r} holds an empty item or one with \"/\", a line "
                             "end or the byte 26")
    return parts


@dataclass(frozen=True)
class DesignedStream:
    """A stream drawn from a design, with its gold lists."""

    seed: int
    stream: bytes
    tokens: tuple[str, ...]            # the word tokens in order, as units
    words: tuple[str, ...]
    counts: Mapping[str, int]          # tokens of each word
    part_words: Mapping[str, int]      # with their counts, most frequent first
    nonwords: tuple[str, ...]
    sub_units: tuple[str, ...]
    named: Mapping[str, tuple[str, ...]]  # kind -> the named test items
    notes: tuple[str, ...] = ()

    @property
    def sha256(self) -> str:
        return hashlib.sha256(self.stream).hexdigest()


@dataclass(frozen=True)
class Design:
    """A design (see the module's notes); `draw(seed)` makes a stream."""

    words: tuple | None = None
    random_words: Mapping | None = None
    frequencies: tuple | None = None
    tokens: int | None = None
    tokens_per_word: int | None = None
    minutes: float | None = None
    syllable_rate: float = DEFAULT_SYLLABLE_RATE
    sentences: object = None           # None, n, or (lo, hi)
    no_immediate_repeat: bool = True
    test_items: Mapping = field(default_factory=dict)
    part_words_from: str = "stream"    # "stream" or "lexicon"
    nonword_count: int | None = None
    junctions: tuple = ()              # (word, next word, count): exact transitions

    def __post_init__(self):
        if (self.words is None) == (self.random_words is None):
            raise ValueError("a design needs its words: words = [...] or random_words = {...}")
        exposures = [k for k in ("tokens", "tokens_per_word", "minutes")
                     if getattr(self, k) is not None]
        counted = self.frequencies is not None and all(
            isinstance(f, int) for f in self.frequencies)
        if len(exposures) > 1:
            raise ValueError(f"exposure: give one of tokens, tokens_per_word, minutes, "
                             f"not {' and '.join(exposures)}")
        if not exposures and not counted:
            raise ValueError("exposure: give tokens, tokens_per_word or minutes (or whole "
                             "frequencies, the counts themselves)")
        if self.words is not None:
            object.__setattr__(self, "words", tuple(
                tuple(items_of(w, "words")) for w in self.words))
            if len(set(self.words)) != len(self.words):
                raise ValueError("words: the words are not all different")
        if self.frequencies is not None:
            n = len(self.words) if self.words is not None else len(self.random_words["lengths"])
            if len(self.frequencies) != n:
                raise ValueError(f"frequencies: one per word ({n}), not {len(self.frequencies)}")
            if any(f < 0 for f in self.frequencies) or not any(self.frequencies):
                raise ValueError("frequencies: counts or weights of 0 or more, not all 0")
        s = self.sentences
        if s is not None:
            lo, hi = (s, s) if isinstance(s, int) else tuple(s)
            if not (1 <= lo <= hi):
                raise ValueError(f"sentences: words per sentence, 1 or more, or a range "
                                 f"[lo, hi] with 1 <= lo <= hi, not {s!r}")
        if self.part_words_from not in ("stream", "lexicon"):
            raise ValueError('part_words: "stream" or "lexicon"')
        unknown = set(self.test_items) - {"words", "part_words", "nonwords", "sub_units"}
        if unknown:
            raise ValueError(f"test_items: unknown kinds {sorted(unknown)} (known: words, "
                             "part_words, nonwords, sub_units)")

    # --- Drawing ---

    def draw(self, seed: int) -> DesignedStream:
        rng = random.Random(int(seed))
        words = [list(w) for w in self.words] if self.words is not None \
            else _random_lexicon(self.random_words, rng)
        counts = self._counts(words)
        notes: list[str] = []
        order = _order(counts, rng, self.no_immediate_repeat, notes,
                       [unit(w) for w in words])
        if self.junctions:
            order = _match_junctions(order, self._junctions(words), rng,
                                     self.no_immediate_repeat)
        records = _sentences(order, self.sentences, rng, notes)
        units = [unit(w) for w in words]
        text, tokens = [], []
        for record in records:
            for k in record:
                text.append(units[k])
                tokens.append(units[k])
            text.append("/")
        stream = "".join(text).encode("utf-8", "surrogateescape")
        sentences = [[words[k] for k in r] for r in records]
        lengths = sorted({len(w) for w in words})
        if self.part_words_from == "stream":
            part_words = part_word_counts(sentences, lengths)
        else:
            part_words = _lexical_part_words(words, sentences)
        named = {kind: tuple(unit(items_of(i, f"test_items.{kind}")) for i in items)
                 for kind, items in self.test_items.items()}
        longest = max([*lengths, *(i.count("/") for i in named.get("nonwords", ()))])
        heard = heard_runs(sentences, longest)
        nonwords = _nonwords(words, heard, rng, self.nonword_count)
        _check_named(named, set(units), part_words, heard, sentences)
        return DesignedStream(
            seed=int(seed), stream=stream, tokens=tuple(tokens), words=tuple(units),
            counts={units[k]: c for k, c in enumerate(counts)}, part_words=part_words,
            nonwords=tuple(nonwords), sub_units=tuple(_sub_units(words)),
            named=named, notes=tuple(notes))

    def _junctions(self, words: list[list[str]]) -> dict[tuple[int, int], int]:
        index = {unit(w): k for k, w in enumerate(words)}
        out = {}
        for first, second, count in self.junctions:
            pair = []
            for w in (first, second):
                u = unit(items_of(w, "junctions"))
                if u not in index:
                    raise ValueError(f"junctions: {u!r} is no word of the language")
                pair.append(index[u])
            out[tuple(pair)] = int(count)
        return out

    def _counts(self, words: list[list[str]]) -> list[int]:
        n = len(words)
        freq = self.frequencies
        if freq is not None and all(isinstance(f, int) for f in freq) and (
                self.tokens is None and self.tokens_per_word is None and self.minutes is None):
            return list(freq)
        if self.tokens_per_word is not None:
            if freq is not None:
                raise ValueError("tokens_per_word gives every word the same count; give "
                                 "tokens or minutes with frequencies")
            return [int(self.tokens_per_word)] * n
        weights = list(freq) if freq is not None else [1] * n
        if self.tokens is not None:
            total = int(self.tokens)
        else:
            mean_length = sum(w * len(x) for w, x in zip(weights, words)) / sum(weights)
            total = round(self.minutes * self.syllable_rate / mean_length)
        return shares(total, weights)


def shares(total: int, weights: Sequence[float]) -> list[int]:
    """`total` shared out by `weights`, whole: the floors, then one more to
    the largest remainders (the first word among equal ones)."""
    whole = sum(weights)
    exact = [total * w / whole for w in weights]
    out = [math.floor(x) for x in exact]
    by_remainder = sorted(range(len(out)), key=lambda k: (-(exact[k] - out[k]), k))
    for k in by_remainder[:total - sum(out)]:
        out[k] += 1
    return out


def _random_lexicon(spec: Mapping, rng: random.Random) -> list[list[str]]:
    lengths = [int(n) for n in spec["lengths"]]
    inventory = [str(s) for s in spec["syllables"]]
    if len(set(inventory)) != len(inventory):
        raise ValueError("random_words.syllables: the syllables are not all different")
    words: list[list[str]] = []
    pool: list[str] = []
    for n in lengths:
        for _ in range(1000):
            if len(pool) < n:
                pool = inventory[:]
                rng.shuffle(pool)
            word = [pool.pop() for _ in range(n)]
            if word not in words and len(set(word)) == n:
                words.append(word)
                break
        else:
            raise ValueError("random_words: too few syllables for distinct words")
    return words


def _order(counts: list[int], rng: random.Random, no_repeat: bool, notes: list[str],
           names: list[str]) -> list[int]:
    """A random order of the tokens with exactly `counts`; without immediate
    repeats where the counts allow: each draw is weighted by what is left,
    among the words after which the rest can still be placed."""
    left = list(counts)
    total = sum(left)
    order: list[int] = []
    repeats = 0

    def placeable(after: int) -> bool:
        # The rest can follow `after` without a repeat when no word needs
        # more than every other word's tokens as gaps.
        rest = sum(left)
        return all(c <= rest - c + (0 if k == after else 1) for k, c in enumerate(left))

    for _ in range(total):
        prev = order[-1] if order else None
        choices = [k for k, c in enumerate(left) if c > 0]
        if no_repeat:
            allowed = [k for k in choices if k != prev]
            fitting = []
            for k in allowed:
                left[k] -= 1
                if placeable(k):
                    fitting.append(k)
                left[k] += 1
            if fitting:
                choices = fitting
            elif allowed:
                # Past saving: the rarer words go between the commonest.
                choices = [max(allowed, key=lambda c: (left[c], -c))]
            else:
                repeats += 1
        k = choices[0] if len(choices) == 1 else \
            rng.choices(choices, weights=[left[c] for c in choices])[0]
        left[k] -= 1
        order.append(k)
    if no_repeat and repeats:
        most = max(range(len(counts)), key=lambda k: counts[k])
        notes.append(f"no_immediate_repeat could not be kept: {repeats} immediate repeat(s), "
                     f"as {names[most]} has {counts[most]} of the {total} tokens")
    return order


def _match_junctions(order: list[int], wanted: dict[tuple[int, int], int],
                     rng: random.Random, no_repeat: bool) -> list[int]:
    """The order with exactly `wanted` transitions between the given words
    (a design whose part-words must be heard as often as some words): random
    swaps of two tokens, kept when they bring the counts closer and make no
    immediate repeat.  The words' counts do not change."""
    order = list(order)
    n = len(order)

    have = Counter(zip(order, order[1:]))

    def distance(counts):
        return sum(abs(counts.get(p, 0) - c) for p, c in wanted.items())

    current = distance(have)
    for _ in range(200 * n + 10_000):
        if current == 0:
            return order
        i, j = rng.randrange(n), rng.randrange(n)
        if order[i] == order[j]:
            continue
        touched = set(k for x in (i, j) for k in (x - 1, x) if 0 <= k < n - 1)
        before = [(order[k], order[k + 1]) for k in touched]
        order[i], order[j] = order[j], order[i]
        after = [(order[k], order[k + 1]) for k in touched]
        trial = have.copy()
        trial.subtract(before)
        trial.update(after)
        score = distance(trial)
        if score <= current and not (no_repeat and any(a == b for a, b in after)):
            have, current = trial, score
        else:
            order[i], order[j] = order[j], order[i]
    raise ValueError("junctions: the transition counts cannot be met with these word "
                     "counts (or were not found); check them")


def _sentences(order: list[int], sentences, rng: random.Random,
               notes: list[str]) -> list[list[int]]:
    if sentences is None:
        return [order]
    lo, hi = (sentences, sentences) if isinstance(sentences, int) else tuple(sentences)
    records, at = [], 0
    while at < len(order):
        n = lo if lo == hi else rng.randint(lo, hi)
        records.append(order[at:at + n])
        at += n
    if records and len(records[-1]) < lo:
        notes.append(f"the last sentence has {len(records[-1])} word(s): the tokens are not "
                     f"a whole number of sentences of {lo}")
    return records


def part_word_counts(sentences: Sequence[Sequence[Sequence[str]]],
                     lengths: Sequence[int]) -> dict[str, int]:
    """Every item run of one of `lengths` items that spans a word boundary
    within a sentence and is no word, with the times it occurs, most
    frequent first (equal counts in order of first occurrence)."""
    word_set = {unit(w) for s in sentences for w in s}
    counts: Counter = Counter()
    for sentence in sentences:
        items = [i for w in sentence for i in w]
        starts, at = set(), 0
        for w in sentence:
            starts.add(at)
            at += len(w)
        for n in lengths:
            for i in range(len(items) - n + 1):
                if any(b in starts for b in range(i + 1, i + n)):
                    u = unit(items[i:i + n])
                    if u not in word_set:
                        counts[u] += 1
    return dict(counts.most_common())


def _lexical_part_words(words: list[list[str]], sentences) -> dict[str, int]:
    """A word's last items followed by another's first items, as long as
    the first word, with the times heard across a boundary (0 when never)."""
    heard = part_word_counts(sentences, sorted({len(w) for w in words}))
    word_set = {unit(w) for w in words}
    out: dict[str, int] = {}
    for a in words:
        for b in words:
            if a is b:
                continue
            for k in range(1, len(a)):
                if len(a) - k <= len(b):
                    u = unit(a[k:] + b[:k])
                    if u not in word_set:
                        out.setdefault(u, heard.get(u, 0))
    return dict(sorted(out.items(), key=lambda kv: -kv[1]))


def heard_runs(sentences, longest: int) -> set[str]:
    """Every item run of 1 to `longest` items heard within a sentence."""
    out: set[str] = set()
    for sentence in sentences:
        items = [i for w in sentence for i in w]
        for n in range(1, longest + 1):
            for i in range(len(items) - n + 1):
                out.add(unit(items[i:i + n]))
    return out


def _nonwords(words: list[list[str]], heard: set[str], rng: random.Random,
              count: int | None) -> list[str]:
    """Nonwords as long as the words (each length in turn): syllables of the
    language in an order never heard, no two of them heard together, each
    syllable once."""
    inventory = list(dict.fromkeys(i for w in words for i in w))
    wanted = len(words) if count is None else count
    chosen: list[str] = []
    for attempt in range(200 * max(wanted, 1)):
        if len(chosen) == wanted:
            break
        n = len(words[len(chosen) % len(words)])
        if n > len(inventory):
            break
        order = rng.sample(inventory, n)
        u = unit(order)
        if u in chosen or any(unit(p) in heard for p in zip(order, order[1:])):
            continue
        chosen.append(u)
    return chosen


def _sub_units(words: list[list[str]]) -> list[str]:
    word_set = {unit(w) for w in words}
    out = []
    for w in words:
        if len(w) >= 3:
            for i in range(len(w) - 1):
                u = unit(w[i:i + 2])
                if u not in word_set and u not in out:
                    out.append(u)
    return out


def _check_named(named, words: set[str], part_words: Mapping[str, int], heard: set[str],
                 sentences) -> None:
    for item in named.get("words", ()):
        if item not in words:
            raise ValueError(f"test_items.words: {item!r} is no word of the language")
    spanning = part_word_counts(sentences, sorted({item.count("/")
                                                   for item in named.get("part_words", ())}))
    for item in named.get("part_words", ()):
        if item in words:
            raise ValueError(f"test_items.part_words: {item!r} is a word of the language")
        if spanning.get(item, 0) == 0:
            raise ValueError(f"test_items.part_words: {item!r} never occurs across a word "
                             "boundary in the stream: it is no part-word of it")
    for item in named.get("nonwords", ()):
        if item in heard or item in words:
            raise ValueError(f"test_items.nonwords: {item!r} occurs in the stream: it is no "
                             "nonword of it")


# --- The study file ---------------------------------------------------------

# Keys that make a [[condition]] a design of this module; without any of
# them a condition is the plain artificial language of unitlearn.streams.
DESIGN_ONLY_KEYS = {"random_words", "frequencies", "tokens_per_word", "minutes",
                    "syllable_rate", "sentences", "test_items", "stream_per_subject",
                    "part_words", "level", "junctions"}
DESIGN_KEYS = DESIGN_ONLY_KEYS | {"words", "tokens", "seed", "no_immediate_repeat",
                                  "record_words", "nonwords"}


def is_design(entry: Mapping) -> bool:
    return bool(DESIGN_ONLY_KEYS & set(entry))


def from_entry(entry: Mapping, where: str) -> tuple[Design, int, bool]:
    """(design, seed, stream_per_subject) of a [[condition]] table's keys."""
    entry = dict(entry)
    unknown = set(entry) - DESIGN_KEYS
    if unknown:
        raise ValueError(f"{where}: unknown keys {sorted(unknown)} (known: "
                         f"{', '.join(sorted(DESIGN_KEYS))})")
    if "seed" not in entry:
        raise ValueError(f"{where}: needs 'seed', the seed of its stream's draws")
    sentences = entry.get("sentences")
    if entry.get("record_words"):
        if sentences is not None:
            raise ValueError(f"{where}: give sentences or record_words, not both")
        sentences = int(entry["record_words"])
    if isinstance(sentences, list):
        sentences = tuple(sentences)
    random_words = entry.get("random_words")
    try:
        design = Design(
            words=tuple(entry["words"]) if "words" in entry else None,
            random_words=random_words, frequencies=tuple(entry["frequencies"])
            if "frequencies" in entry else None,
            tokens=entry.get("tokens"), tokens_per_word=entry.get("tokens_per_word"),
            minutes=entry.get("minutes"),
            syllable_rate=entry.get("syllable_rate", DEFAULT_SYLLABLE_RATE),
            sentences=sentences, no_immediate_repeat=entry.get("no_immediate_repeat", True),
            test_items=entry.get("test_items", {}),
            part_words_from=entry.get("part_words", "stream"),
            nonword_count=entry.get("nonwords") or None,
            junctions=tuple(tuple(j) for j in entry.get("junctions", ())))
    except ValueError as error:
        raise ValueError(f"{where}: {error}") from None
    return design, int(entry["seed"]), bool(entry.get("stream_per_subject", False))


def check_config(config: Mapping, where: str) -> None:
    """Refuses the study-file mistakes that would otherwise pass silently."""
    params = config.get("params", {})
    if "stream_length" in params:
        raise ValueError(
            f"{where}: [params] stream_length would apply to every condition and cut the "
            "longer streams short; remove it (each run walks its own whole stream) and set "
            "the exposure in each [[condition]] (tokens, tokens_per_word or minutes)")
    check_grid(config.get("grid", {}), where)


def check_grid(grid: Mapping, where: str = "grid") -> None:
    """Refuses a grid listing a value twice (or two values that are the same
    single): their runs would be pooled into one row of the summary."""
    from .params import single

    for key, values in grid.items():
        seen: dict = {}
        for value in values:
            as_run = single(value) if isinstance(value, (int, float)) and \
                not isinstance(value, bool) else value
            if as_run in seen:
                same = "twice" if seen[as_run] == value else \
                    f"as {seen[as_run]!r} and {value!r}, which a run holds as the same single"
                raise ValueError(f"{where}: [grid] {key} lists {value!r} {same}; list each "
                                 "value once (duplicates would be pooled into one row)")
            seen[as_run] = value


def resolve_trials(tests: Sequence[Mapping], gold: Mapping[str, Sequence[str]],
                   named: Mapping[str, Sequence[str]]) -> list:
    """The trials of `tests` ([[test]] tables: name, targets, foils, trials)
    over one stream's lists.  `targets` and `foils` name a list (words,
    part_words, nonwords, sub_units: the named test items when the design
    has them, else the gold list of the stream) or give the units.  Each
    target meets the foils with as many items as it has (all foils when none
    has); with `trials`, targets are taken in turn, each with its next foil,
    until that many trials; without, every target with every such foil."""
    from .test_phase import Trial

    out = []
    for spec in tests:
        name = spec["name"]
        targets, foils = (_listed(spec, key, gold, named) for key in ("targets", "foils"))
        if not targets or not foils:
            raise ValueError(f"[[test]] {name}: no {'targets' if not targets else 'foils'} "
                             "in this stream")
        by_target = []
        for t in targets:
            same = [f for f in foils if f.count("/") == t.count("/")]
            by_target.append((t, same or list(foils)))
        count = spec.get("trials")
        if count is None:
            out += [Trial(name, t, f) for t, fs in by_target for f in fs]
        else:
            for k in range(int(count)):
                t, fs = by_target[k % len(by_target)]
                out.append(Trial(name, t, fs[(k // len(by_target)) % len(fs)]))
    return out


def _listed(spec: Mapping, key: str, gold, named) -> list[str]:
    value = spec.get(key)
    if isinstance(value, str):
        if value not in ("words", "part_words", "nonwords", "sub_units"):
            raise ValueError(f"[[test]] {spec['name']}: {key} = {value!r}: a list (words, "
                             "part_words, nonwords, sub_units) or the units themselves")
        return list(named.get(value) or gold.get(value, ()))
    if isinstance(value, (list, tuple)):
        return [unit(items_of(v, f"[[test]] {spec['name']}.{key}")) for v in value]
    raise ValueError(f"[[test]] {spec['name']}: needs {key}")
