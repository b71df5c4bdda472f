"""The plan of a study: every run made on demand from its number, the runs
cut into chunks (the unit of work, of writing and of resuming), and the
study's size.

Runs are numbered from 1 in plan order: condition, then grid cell, then
subject.  Nothing is made per run until it is asked for, so a plan of a
million runs costs a few objects per condition and cell.

A chunk is a range of consecutive runs of one condition (the runs one
`scoring.run_batch` call makes).  Its size depends on the plan alone, never
on the machine or the number of threads: a study resumed elsewhere cuts the
same chunks and finds the ones already on disk.
"""

from __future__ import annotations

import dataclasses
import itertools
import math
import os
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

from .. import seeds
from .conditions import DATA_FILE, MAX_STREAM_CHARACTERS, _unitlearn

# Fields of the parameter file that a study sets itself.
SET_BY_STUDY = {"data_file", "seed", "targets", "report_mode"}

# What a run costs, per byte of its stream, measured on the project's machine
# with the bundled study (10,800 bytes): about 1 ms, made and scored in the
# library.  Only estimates and the chunk size are made from it; the chunk
# size must not depend on the machine.
RUN_SECONDS_PER_BYTE = 1.0e-7
# A chunk is about this much work (small enough that the threads end a
# study near together), and a condition has at least CHUNKS_PER_CONDITION
# chunks (a small study still spreads over Dask's workers), but no chunk
# fewer than CHUNK_MIN_RUNS runs (a chunk costs the thread that writes it
# about 0.5 ms besides its runs).
CHUNK_SECONDS = 0.05
CHUNKS_PER_CONDITION = 16
CHUNK_MIN_RUNS = 4
# A Dask task is at least this much work: less is all scheduling overhead.
TASK_SECONDS = 0.1
# A study kept in memory makes its chunks of one condition in batches of up
# to this much work: it resumes nothing, so its batches need not be the
# plan's chunks, and each batch costs the thread that joins the tables.
MEMORY_BATCH_SECONDS = 0.5

# The speed-up threads give a study at most, as measured (about 7.5x on 15
# cores: runs slow down as the cores share their caches): the time
# estimates use it.
EFFECTIVE_THREADS = 8

# Beyond these a study is refused unless asked for (`allow_large`, --yes).
MAX_RUNS = 2_000_000
MAX_SECONDS = 24 * 3600
# Bytes a table row takes in memory (pandas columns, text shared) and as CSV.
ROW_MEMORY_BYTES = 60
ROW_CSV_BYTES = 30


@dataclass(frozen=True)
class PlannedRun:
    """One run of a study: everything a worker needs besides the condition."""

    run: int
    condition: str
    cell: tuple[tuple[str, object], ...]
    subject: int
    seed: int
    params: object  # unitlearn.Params
    top_k: int
    lexicon_threshold: float | None
    lexicon_top: int | None
    trials: tuple = ()            # test_phase.Trial, the run's test
    test_rule: str = "luce"
    test_tau: float | None = None


@dataclass(frozen=True)
class Chunk:
    """Runs first..last (inclusive) of condition number `condition` (from 0);
    `index` counts the study's chunks from 0 in run order."""

    index: int
    condition: int
    first: int
    last: int

    @property
    def runs(self) -> int:
        return self.last - self.first + 1


@dataclass(frozen=True)
class Size:
    """How large a study is: its runs, the time they should take on this
    machine, the memory its tables take when kept in memory, and their
    bytes on disk (the peak memory of a study written to a directory stays
    bounded whatever its size)."""

    runs: int
    seconds: float
    cores: int
    memory_bytes: int
    disk_bytes: int

    def __str__(self) -> str:
        return (f"{self.runs:,} runs, about {_duration(self.seconds)} on {self.cores} cores, "
                f"about {_bytes(self.memory_bytes)} of tables in memory, "
                f"{_bytes(self.disk_bytes)} on disk")


def _duration(seconds: float) -> str:
    if seconds < 10:
        return f"{seconds:.2f} s"
    if seconds < 60:
        return f"{seconds:.1f} s"
    if seconds < 3600:
        return f"{seconds / 60:.1f} min"
    return f"{seconds / 3600:,.1f} h"


def _bytes(n: float) -> str:
    for unit, scale in (("GB", 1e9), ("MB", 1e6), ("KB", 1e3)):
        if n >= scale:
            return f"{n / scale:,.1f} {unit}"
    return f"{n:.0f} B"


def physical_memory() -> int:
    try:
        return os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    except (ValueError, OSError):
        return 0


class Plan:
    """The runs of conditions x cells x subjects, made when asked for."""

    def __init__(self, conditions, params, grid: Mapping[str, Sequence], subjects: int, *,
                 first_seed: int, seed_step: int, top_k, lexicon_threshold, lexicon_top,
                 tests: Sequence[Mapping] = (), test_rule: str = "luce",
                 test_tau: float | None = None):
        self.conditions = list(conditions)
        # The test phase: [[test]] tables (designs.resolve_trials) and the
        # choice rule of unitlearn.test_phase.
        self.tests, self.test_rule, self.test_tau = list(tests), test_rule, test_tau
        self.params = params
        self.grid = {k: list(v) for k, v in grid.items()}
        self.subjects = subjects
        self.first_seed, self.seed_step = first_seed, seed_step
        self.top_k, self.lexicon_threshold, self.lexicon_top = \
            top_k, lexicon_threshold, lexicon_top
        self.cell_count = math.prod(len(v) for v in self.grid.values())
        self.per_condition = self.cell_count * subjects
        self.runs = len(self.conditions) * self.per_condition
        self._groups: dict[int, tuple] = {}
        # Each subject's seed as a run holds it, made once: every run of a
        # subject has it.
        self._seeds: dict[int, tuple[float, bytes]] = {}

    def __len__(self) -> int:
        return self.runs

    def __getstate__(self):
        # Sent to Dask workers: the cached Params are remade there.
        state = dict(self.__dict__)
        state["_groups"], state["_seeds"] = {}, {}
        return state

    def cell(self, number: int) -> dict:
        """Cell `number` (from 0) of the grid, the last parameter varying
        fastest."""
        out = {}
        for key in reversed(list(self.grid)):
            values = self.grid[key]
            number, at = divmod(number, len(values))
            out[key] = values[at]
        return dict(reversed(list(out.items())))

    def cells(self) -> list[dict]:
        keys = list(self.grid)
        return [dict(zip(keys, values)) for values in itertools.product(*self.grid.values())]

    def seed_of(self, subject: int) -> int:
        return seeds.subject_seed(subject, self.first_seed, self.seed_step)

    def _stored_seed(self, subject: int) -> tuple[float, bytes]:
        """The seed of `subject` as a single, as Params stores it, and its
        line of a parameter file; made once, as every run of a subject has
        them."""
        stored = self._seeds.get(subject)
        if stored is None:
            from ..params import single

            value = single(self.seed_of(subject))
            stored = (value, _unitlearn().Params.prm_with_seed((b"", b""), value))
            if len(self._seeds) > 65536:
                self._seeds.clear()
            self._seeds[subject] = stored
        return stored

    def _group(self, group: int, subject: int = 1):
        """The Params of condition x cell number `group` (all but the seed),
        its parameter file cut around the seed line, and its runs' trials.
        A condition with a stream per subject has a group per subject: each
        stream has its own length and gold units."""
        shared = self.conditions[group // self.cell_count]
        key = (group, subject) if shared.stream_per_subject else (group, 0)
        made = self._groups.get(key)
        if made is None:
            from .. import designs

            condition = shared.for_subject(subject)
            cell = self.cell(group % self.cell_count)
            params = dataclasses.replace(
                self.params, **cell, data_file=DATA_FILE, seed=self.seed_of(1),
                report_mode=2, targets=[unit for unit, _ in condition.targets])
            if getattr(params, "stream_length", None) is None:
                params = dataclasses.replace(params, stream_length=len(condition.stream))
            head, tail = params.prm_around_seed()
            trials = tuple(designs.resolve_trials(self.tests, condition.lists,
                                                  condition.named))
            made = (condition, tuple(cell.items()), params, head, tail, trials)
            if len(self._groups) > 4096:
                self._groups.clear()
            self._groups[key] = made
        return made

    def job(self, run: int) -> PlannedRun:
        if not 1 <= run <= self.runs:
            raise IndexError(f"run {run} is not in this study's 1..{self.runs}")
        group, at = divmod(run - 1, self.subjects)
        subject = at + 1
        condition, cell, params, _, _, trials = self._group(group, subject)
        seed = self.seed_of(subject)
        # A copy with its own seed: the other fields were checked once for
        # the group (dataclasses.replace would check them all again), the
        # seed once for its subject.
        own = object.__new__(type(params))
        own.__dict__.update(params.__dict__)
        own.__dict__["seed"] = self._stored_seed(subject)[0]
        return PlannedRun(
            run=run, condition=condition.name, cell=cell, subject=subject, seed=seed,
            params=own,
            top_k=self.top_k if self.top_k is not None else len(condition.words),
            lexicon_threshold=self.lexicon_threshold, lexicon_top=self.lexicon_top,
            trials=trials, test_rule=self.test_rule, test_tau=self.test_tau)

    def parameter_file(self, run: int) -> bytes:
        """The bytes of run `run`'s `params.to_prm()`: made once per
        condition and cell, as its runs differ only in their seed line."""
        subject = (run - 1) % self.subjects + 1
        head, tail = self._group((run - 1) // self.subjects, subject)[3:5]
        return head + self._stored_seed(subject)[1] + tail

    def batch(self, chunk: Chunk) -> tuple[list[PlannedRun], object, list[bytes]]:
        """What `scoring.run_batch` takes for a chunk: its jobs, its
        condition and their parameter files."""
        runs = range(chunk.first, chunk.last + 1)
        return ([self.job(r) for r in runs], self.conditions[chunk.condition],
                [self.parameter_file(r) for r in runs])

    # --- Chunks and size ---

    def chunk_runs(self, condition) -> int:
        """Runs per chunk of a condition: about CHUNK_SECONDS of work, cut
        finer when the condition has few runs."""
        by_work = math.ceil(CHUNK_SECONDS / max(1e-9, RUN_SECONDS_PER_BYTE
                                                * max(1, len(condition.stream))))
        by_count = math.ceil(self.per_condition / CHUNKS_PER_CONDITION)
        return max(1, min(by_work, max(by_count, CHUNK_MIN_RUNS)))

    def chunks(self) -> list[Chunk]:
        out = []
        for number, condition in enumerate(self.conditions):
            size = self.chunk_runs(condition)
            start = number * self.per_condition + 1
            end = start + self.per_condition
            for first in range(start, end, size):
                out.append(Chunk(len(out), number, first, min(first + size, end) - 1))
        return out

    def memory_batches(self, chunks: Sequence[Chunk], first: int = 0) -> list[Chunk]:
        """Consecutive chunks of one condition made one, up to about
        MEMORY_BATCH_SECONDS of work, numbered from 0; but the chunks of the
        last eighth of the runs stay as they are, so that what is left to
        lay out once the last run ends is small.  With `first` (one run a
        thread), the first batch is the first `first` runs alone (of one
        condition): queued at once, it sets the threads to work while the
        next, large, batch is made."""
        out: list[Chunk] = []
        chunks = list(chunks)
        tail = chunks[-1].last - sum(c.runs for c in chunks) // 8 if chunks else 0
        if first > 0 and chunks:
            head = chunks[0]
            for chunk in chunks[1:]:
                if (chunk.condition != head.condition or chunk.first != head.last + 1
                        or head.runs >= first):
                    break
                head = Chunk(0, head.condition, head.first, chunk.last)
            head = Chunk(0, head.condition, head.first, min(head.last, head.first + first - 1))
            out.append(head)
            chunks = [c if c.first > head.last
                      else Chunk(c.index, c.condition, head.last + 1, c.last)
                      for c in chunks if c.last > head.last]
        work = 0.0
        grows = False  # whether out[-1] may take in the next chunk
        for chunk in chunks:
            seconds = chunk.runs * RUN_SECONDS_PER_BYTE * len(
                self.conditions[chunk.condition].stream)
            last = out[-1] if out else None
            if (grows and last.condition == chunk.condition and last.last + 1 == chunk.first
                    and chunk.last <= tail and work + seconds <= MEMORY_BATCH_SECONDS):
                out[-1] = Chunk(last.index, last.condition, last.first, chunk.last)
                work += seconds
            else:
                out.append(Chunk(len(out), chunk.condition, chunk.first, chunk.last))
                work = seconds
                grows = True
        return out

    def task_chunks(self, chunks: Sequence[Chunk]) -> list[list[Chunk]]:
        """Chunks grouped into Dask tasks of at least TASK_SECONDS of work,
        each task of one condition."""
        tasks, current, work = [], [], 0.0
        for chunk in chunks:
            if current and current[-1].condition != chunk.condition:
                tasks.append(current)
                current, work = [], 0.0
            current.append(chunk)
            work += chunk.runs * RUN_SECONDS_PER_BYTE * len(
                self.conditions[chunk.condition].stream)
            if work >= TASK_SECONDS:
                tasks.append(current)
                current, work = [], 0.0
        if current:
            tasks.append(current)
        return tasks

    def size(self) -> Size:
        seconds = rows = 0.0
        for condition in self.conditions:
            seconds += self.per_condition * RUN_SECONDS_PER_BYTE * len(condition.stream)
            targets = len(condition.targets)
            # curves, items, about as many lexicon rows as targets, runs,
            # scores and the tenths of the segmentation
            rows += self.per_condition * (12 * targets + 2 + (10 if condition.tokens else 0))
        cores = os.cpu_count() or 1
        return Size(self.runs, seconds / min(cores, EFFECTIVE_THREADS), cores,
                    int(rows * ROW_MEMORY_BYTES),
                    int(rows * ROW_CSV_BYTES))


def check_size(conditions, grid: Mapping[str, Sequence], subjects: int) -> None:
    """Refuses a plan beyond MAX_RUNS or MAX_SECONDS before anything is
    made, with its numbers."""
    cells = math.prod(len(v) for v in grid.values())
    runs = len(conditions) * cells * subjects
    if runs > MAX_RUNS:
        raise ValueError(
            f"the study would make {runs:,} runs ({len(conditions)} conditions x {cells:,} "
            f"cells x {subjects:,} subjects), above the {MAX_RUNS:,} a study makes without "
            f"asking; to go on anyway: --yes (allow_large=True)")
    for condition in conditions:
        if len(condition.stream) > MAX_STREAM_CHARACTERS:
            raise ValueError(
                f"condition {condition.name!r}: its stream holds {len(condition.stream):,} "
                f"characters, above the {MAX_STREAM_CHARACTERS:,} a run counts exactly; to go "
                f"on anyway: --yes (allow_large=True)")
    seconds = sum(cells * subjects * RUN_SECONDS_PER_BYTE * len(c.stream)
                  for c in conditions) / min(os.cpu_count() or 1, EFFECTIVE_THREADS)
    if seconds > MAX_SECONDS:
        raise ValueError(
            f"the study's {runs:,} runs would take about {_duration(seconds)} on this "
            f"machine's {os.cpu_count() or 1} cores, above the {_duration(MAX_SECONDS)} a study "
            f"takes without asking; to go on anyway: --yes (allow_large=True)")
