"""Designs of the field: the streams people hear in statistical-learning
experiments, with gold lists made from the stream actually drawn.

    from unitlearn import designs
    d = designs.Design(words=[["tu", "pi", "ro"], ["go", "la", "bu"], ...],
                       tokens_per_word=45, no_immediate_repeat=True)
    s = d.draw(seed=7)          # a DesignedStream: stream bytes, gold lists, notes
    s.sha256, s.part_words["ro/go/la/"], s.notes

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
  more than half the tokens plus one), the other words' tokens are spread
  between the commonest word's and `notes` says how many repeats are left;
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
and is no word, with its count (`part_words_from="lexicon"` instead: a
word's last items followed by another word's first items, as long as the
first word, heard or not, for designs whose sentences may hold one word
only); `nonwords`, the syllables in orders never heard within a sentence (no
two of them ever adjacent); `sub_units` (when the design asks for them:
`sub_units=True`), the item pairs inside words of three items or more that
are no word.

Per-subject streams: subject n's stream is drawn with the seed `seed + (n -
1)` (`subject_seed`), so subject 1 hears the stream a single stream per
condition would be, and each subject's stream is redrawn and checked from its
seed alone.
"""

from .design import DEFAULT_SYLLABLE_RATE, Design, DesignedStream, subject_seed
from .gold import heard_runs, part_word_counts
from .order import shares
from .study_file import (DESIGN_KEYS, DESIGN_ONLY_KEYS, check_config, check_grid, from_entry,
                         is_design, resolve_trials)
from .units import items_of, unit

__all__ = ["DEFAULT_SYLLABLE_RATE", "DESIGN_KEYS", "DESIGN_ONLY_KEYS", "Design",
           "DesignedStream", "check_config", "check_grid", "from_entry", "heard_runs",
           "is_design", "items_of", "part_word_counts", "resolve_trials", "shares",
           "subject_seed", "unit"]
