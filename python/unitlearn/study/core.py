"""The Study: its checks, its plan, running it (in memory or into a
directory, on threads or on Dask) and saving and loading it."""

from __future__ import annotations

import collections
import concurrent.futures
import dataclasses
import json
import numbers
import os
import time
import types
from collections.abc import Mapping, Sequence
from pathlib import Path

import numpy as np
import pandas as pd

from .. import designs, seeds, test_phase
from . import csvfile, runners, saved, store
from .conditions import Condition, _unitlearn, sha256
from .plan import SET_BY_STUDY, Plan, PlannedRun, Size, check_size, physical_memory
from .saved import MANIFEST, MANIFEST_FORMAT, StudyError
from .summary import SummaryColumns, summary
from .joiner import Joiner
from .reading import _read_csv, load_tables, loaded_condition
from .tables import TABLES, StudyTables


class Study:
    """Conditions x a parameter grid x subjects; see the package's notes.

    A study larger than the sane bounds of `unitlearn.study.plan` (runs,
    estimated time, stream length) is refused when it is made, with its
    numbers, unless `allow_large`; `size` says how large it is."""

    def __init__(self, conditions: Sequence[Condition], params=None,
                 grid: Mapping[str, Sequence] | None = None, subjects: int = 1, *,
                 first_seed: int = 1, seed_step: int = 1, top_k: int | None = None,
                 lexicon_threshold: float | None = None, lexicon_top: int | None = None,
                 name: str = "study", allow_large: bool = False,
                 tests: Sequence[Mapping] = (), test_rule: str = "luce",
                 test_tau: float | None = None, baselines: Sequence[str] = ()):
        unitlearn = _unitlearn()
        self.name = name
        # The test phase: [[test]] tables (see designs.resolve_trials) and
        # the choice rule of test_phase.
        self.tests = [dict(t) for t in tests]
        self.test_rule, self.test_tau = test_rule, test_tau
        test_phase._rule(test_rule, test_tau)
        self.conditions = list(conditions)
        self.params = params if params is not None else unitlearn.Params()
        self.grid = {k: list(v) for k, v in (grid or {}).items()}
        self.subjects = _whole("subjects", subjects)
        self.first_seed, self.seed_step = int(first_seed), int(seed_step)
        self.top_k = top_k
        self.lexicon_threshold, self.lexicon_top = lexicon_threshold, lexicon_top
        self.allow_large = allow_large
        # Baselines to score beside the runs (unitlearn.baselines.study_table).
        self.baselines = tuple(baselines)
        self.tables: StudyTables | None = None
        self.notes: list[str] = []
        # Set when the study is written into a directory.
        self.summary: pd.DataFrame | None = None
        self.test_summary: pd.DataFrame | None = None
        self.failed: int | None = None
        self._check()
        self._plan = Plan(self.conditions, self.params, self.grid, self.subjects,
                          first_seed=self.first_seed, seed_step=self.seed_step, top_k=top_k,
                          lexicon_threshold=lexicon_threshold, lexicon_top=lexicon_top,
                          tests=self.tests, test_rule=test_rule, test_tau=test_tau)

    def _check(self) -> None:
        if not self.conditions:
            raise ValueError("a study needs at least one condition")
        names = [c.name for c in self.conditions]
        if len(set(names)) != len(names):
            raise ValueError(f"two conditions share a name: {names}")
        if self.subjects < 1:
            raise ValueError(f"a study needs at least one subject, not {self.subjects}")
        fields = {f.name for f in dataclasses.fields(self.params)}
        for key, values in self.grid.items():
            if key not in fields:
                raise ValueError(f"grid: {key!r} is no parameter (the parameters: "
                                 f"{', '.join(sorted(fields - SET_BY_STUDY))})")
            if key in SET_BY_STUDY:
                raise ValueError(f"grid: {key!r} is set by the study itself")
            if not values:
                raise ValueError(f"grid: {key!r} has no values")
        designs.check_grid(self.grid)
        # Settings that are no number would fail in every run's scores.
        if self.lexicon_top is not None:
            _whole("[evaluation] lexicon_top", self.lexicon_top)
        for key, value in (("top_k", self.top_k), ("lexicon_threshold", self.lexicon_threshold)):
            if value is not None and (isinstance(value, bool)
                                      or not isinstance(value, numbers.Real)):
                raise ValueError(f"[evaluation] {key} must be a number, not {value!r}")
        if not self.allow_large:
            check_size(self.conditions, self.grid, self.subjects)
        # Only 65,536 generator starts exist: two of the first 65,537
        # subjects always share one, so no more need checking.
        seeds.check_distinct({f"subject {n}": self.seed_of(n)
                              for n in range(1, min(self.subjects, 65537) + 1)})

    def seed_of(self, subject: int) -> int:
        """The seed of subject `subject` (from 1): first_seed + (subject - 1)
        x seed_step."""
        return seeds.subject_seed(subject, self.first_seed, self.seed_step)

    @property
    def cells(self) -> list[dict]:
        """The cells of the grid, the last parameter varying fastest."""
        return self._plan.cells()

    @property
    def size(self) -> Size:
        """Runs, estimated time on this machine, memory and disk."""
        return self._plan.size()

    @property
    def planned(self) -> list[PlannedRun]:
        """Every run of the study, in run order (made on each call)."""
        return [self._plan.job(r) for r in range(1, len(self._plan) + 1)]

    def chunks(self):
        """The chunks the runs are cut into (see `unitlearn.study.plan`)."""
        return self._plan.chunks()

    def condition(self, name: str) -> Condition:
        return next(c for c in self.conditions if c.name == name)

    def rerun(self, run: int):
        """Redoes run `run` alone; returns its unitlearn Result (the same
        bytes as in the study: compare sha256(result.raw) with the runs
        table's result_sha256)."""
        job = self._plan.job(run)
        return _unitlearn().run(job.params,
                                self.condition(job.condition).for_subject(job.subject).stream)

    def parameter_files(self) -> list[bytes]:
        """The parameter file of every run, in run order: the bytes of
        `params.to_prm()`, made once per condition and cell."""
        return [self._plan.parameter_file(r) for r in range(1, len(self._plan) + 1)]

    # --- Running ---

    def run(self, jobs: int | None = None, *, client=None, progress: bool | None = None,
            out: str | os.PathLike | None = None, resume: str | os.PathLike | None = None,
            figures: bool = False) -> StudyTables:
        """Makes every run and returns the tables (also kept as `tables`).

        Without `client`, on `jobs` threads (None: one per core); with a
        dask.distributed `client`, in tasks of its cluster.  Without `out`
        the tables are kept in memory.  With `out=DIR` they are written into
        DIR as the runs end (memory stays bounded), with summary.csv (and
        the figures when `figures`) and study.json last, and the tables
        returned are read from DIR when used.  `resume=DIR` finishes a study
        begun in DIR, running only what is not on disk.  `progress`: a bar on
        standard error (None: when it is a terminal)."""
        if jobs is not None and (isinstance(jobs, bool) or not isinstance(jobs, int)
                                 or jobs < 1):
            raise ValueError(f"jobs must be a whole number of 1 or more, not {jobs!r}")
        root = resume if resume is not None else out
        chunks = self._plan.chunks()
        if root is None:
            size = self.size
            memory = physical_memory()
            if memory and size.memory_bytes > memory // 2 and not self.allow_large:
                raise StudyError(
                    f"the study's tables would take about {size.memory_bytes / 1e9:,.1f} GB in "
                    f"memory, more than half of this machine's {memory / 1e9:,.1f} GB: write "
                    f"them to a directory (out=DIR, --out) or pass allow_large=True")
            if client is None:
                chunks = self._plan.memory_batches(chunks, jobs or os.cpu_count() or 1)
            # Joined as the chunks come, in run order (from a cluster they
            # come in any order and wait for their turn).  The joiner is
            # made while the first runs go, not before them.
            joiner, waiting, turn = None, {}, 0
            for chunk, columns in self._chunks(chunks, jobs, client, progress, 0):
                waiting[chunk.index] = columns
                joiner = joiner or Joiner(list(self.grid))
                while turn in waiting:
                    joiner.add(waiting.pop(turn))
                    turn += 1
            self.tables = (joiner or Joiner(list(self.grid))).tables()
            return self.tables
        output = store.Output(Path(root), self._identity(), chunks, self.grid)
        todo = output.start(resume is not None)
        self.notes = output.notes
        collected = self._summary_columns(chunks)
        # What runs now, beside what a resume found on disk and checked.
        self.runs_now = sum(c.runs for c in todo)
        started = time.perf_counter()
        try:
            done = len(self._plan) - sum(c.runs for c in todo)
            _written(output, self._chunks(todo, jobs, client, progress, done), collected)
        except KeyboardInterrupt:
            raise StudyInterrupted(output) from None
        finally:
            output.close()
        # The runs and their chunks on disk alone, without the summary and
        # the figures: what a runs-per-second figure is about.
        self.run_seconds = time.perf_counter() - started
        manifest = output.finish(self._condition_files(), self._extras(figures, collected))
        # The manifest just written, not read back.
        self.tables = load_tables(Path(root), manifest)[1]
        return self.tables

    def _chunks(self, chunks, jobs, client, progress, done):
        bar = runners.Bar(len(self._plan), progress, done)
        if client is not None:
            produced = runners.on_dask(self._plan, chunks, client)
        else:
            produced = runners.on_threads(self._plan, chunks, jobs or os.cpu_count() or 1)
        for chunk, columns in produced:
            yield chunk, columns
            bar.step(chunk.runs)

    def _summary_columns(self, chunks) -> SummaryColumns:
        return SummaryColumns(chunks, [c.name for c in self.conditions], self.grid)

    def _extras(self, figures: bool, collected: SummaryColumns | None = None):
        grid = list(self.grid)

        def write(root: Path) -> dict[str, str]:
            # Read only when used (the figures, or a summary from the files).
            tables = None

            def read():
                nonlocal tables
                tables = tables or load_tables(root, self._identity_with_tables(root))[1]
                return tables
            if collected is not None and collected.complete():
                # Every chunk came through this process: the summary from
                # the columns kept as they came, not from the files.
                test_scores = collected.test_scores() if collected.tested else ()
                runs = collected.runs() if len(test_scores) else None
                self.summary = collected.summary()
                self.failed = collected.failed
            else:
                # The summary needs a few columns of the runs: only those
                # are read.
                runs = _read_csv(root / "runs.csv", "runs",
                                 ["run", "condition", *grid, "status"])
                tables = read()
                test_scores = tables.test_scores
                self.summary = summary(types.SimpleNamespace(
                    runs=runs, scores=tables.scores, test_scores=test_scores), grid)
                self.failed = int((runs["status"] != 0).sum())
            data = csvfile.old_path(self.summary)
            store.write_atomic(root / "summary.csv", data)
            files = {"summary.csv": sha256(data)}
            if len(test_scores):
                # The test phase's statistics per condition x cell x test.
                tested = test_phase.summarize(test_scores, runs, ["condition", *grid])
                data = csvfile.old_path(tested)
                store.write_atomic(root / "test_summary.csv", data)
                files["test_summary.csv"] = sha256(data)
                self.test_summary = tested
            if figures:
                from .. import plot
                for path in plot.study_figures(read(), ["condition", *grid], root):
                    files[path.name] = sha256(path.read_bytes())
            return files
        return write

    def _identity_with_tables(self, root: Path) -> dict:
        # The tables are in place but study.json is not written yet.
        manifest = dict(self._identity())
        manifest["tables"] = {name: {"file": f"{name}.csv"} for name in TABLES}
        return manifest

    # --- Saving and loading ---

    def _identity(self) -> dict:
        version = _unitlearn().__version__
        return {
            "format": MANIFEST_FORMAT,
            "name": self.name,
            "program_version": version,
            "subjects": self.subjects,
            "seed_rule": {"first_seed": self.first_seed, "seed_step": self.seed_step,
                          "seed": "first_seed + (subject - 1) * seed_step"},
            "params": _params_json(self.params),
            "grid": self.grid,
            "evaluation": {"top_k": self.top_k, "lexicon_threshold": self.lexicon_threshold,
                           "lexicon_top": self.lexicon_top},
            "conditions": [{
                "name": c.name, "stream": f"conditions/{_safe(c.name)}.txt",
                "stream_bytes": len(c.stream), "stream_sha256": sha256(c.stream),
                "gold": f"conditions/{_safe(c.name)}.gold.json",
                "gold_sha256": sha256(_gold_json(c)),
                "words": list(c.words), "part_words": list(c.part_words),
                "nonwords": list(c.nonwords), "made_by": c.made_by,
                **self._subject_streams(c),
            } for c in self.conditions],
            "tests": self.tests, "test_phase": {"rule": self.test_rule, "tau": self.test_tau},
            "runs": len(self._plan),
        }

    def _subject_streams(self, c: Condition) -> dict:
        """A stream per subject: each subject's seed, stream and gold files
        with their checksums."""
        if not c.stream_per_subject:
            return {}
        out = []
        for n in range(1, self.subjects + 1):
            own = c.for_subject(n)
            stem = f"conditions/{_safe(c.name)}/subject-{n}"
            out.append({"subject": n, "seed": own.design_seed, "stream": f"{stem}.txt",
                        "stream_sha256": sha256(own.stream), "gold": f"{stem}.gold.json",
                        "gold_sha256": sha256(_gold_json(own))})
        return {"stream_per_subject": {"seed": c.design_seed,
                                       "rule": "seed + (subject - 1)", "subjects": out}}

    def manifest(self) -> dict:
        """What study.json holds besides its tables and files: enough to
        check the study and redo it."""
        return self._identity()

    def _condition_files(self) -> dict[str, bytes]:
        out = {}
        for c in self.conditions:
            out[f"conditions/{_safe(c.name)}.txt"] = c.stream
            out[f"conditions/{_safe(c.name)}.gold.json"] = _gold_json(c)
            if c.stream_per_subject:
                for n in range(1, self.subjects + 1):
                    own = c.for_subject(n)
                    out[f"conditions/{_safe(c.name)}/subject-{n}.txt"] = own.stream
                    out[f"conditions/{_safe(c.name)}/subject-{n}.gold.json"] = _gold_json(own)
        return out

    def save(self, directory: str | os.PathLike, figures: bool = False) -> Path:
        """Writes the tables (chunk by chunk, as a run into a directory
        does), the conditions' streams and gold lists, summary.csv (and the
        figures when `figures`) and study.json last into `directory`."""
        if self.tables is None:
            raise ValueError("the study has not been run")
        root = Path(directory)
        chunks = self._plan.chunks()
        output = store.Output(root, self._identity(), chunks, self.grid)
        output.start(False)
        collected = self._summary_columns(chunks)
        try:
            frames = {name: getattr(self.tables, name) for name in TABLES}
            starts = {name: frames[name]["run"].to_numpy() for name in TABLES}
            for chunk in chunks:
                columns = {}
                for name in TABLES:
                    run = starts[name]
                    a, b = np.searchsorted(run, [chunk.first, chunk.last + 1])
                    part = frames[name].iloc[a:b]
                    columns[name] = {c: (part[c].to_numpy() if part[c].dtype != object
                                         else part[c].tolist()) for c in part.columns}
                collected.add(chunk, columns)
                output.add(chunk, columns)
        finally:
            output.close()
        output.finish(self._condition_files(), self._extras(figures, collected))
        return root

    @classmethod
    def load(cls, directory: str | os.PathLike, *, figures: bool = True) -> "Study":
        """The study saved in `directory`, its tables read when first used;
        raises StudyError (a ValueError) when study.json is missing or not
        whole, or when a stream, gold list, listed file or table (when read)
        does not match its checksum (the figures' only when `figures`)."""
        root = Path(directory)
        manifest, tables = load_tables(root)
        conditions = []
        for entry in manifest["conditions"]:
            stream = saved.checked(root / entry["stream"], entry["stream_sha256"])
            gold = json.loads(saved.checked(root / entry["gold"], entry["gold_sha256"]))
            conditions.append(loaded_condition(root, entry, stream, gold))
        for name, digest in manifest.get("files", {}).items():
            if figures or not name.endswith((".svg", ".png")):
                saved.checked(root / name, digest)
        params = _unitlearn().Params(**manifest["params"])
        evaluation = manifest["evaluation"]
        study = cls(conditions, params, manifest["grid"], manifest["subjects"],
                    first_seed=manifest["seed_rule"]["first_seed"],
                    seed_step=manifest["seed_rule"]["seed_step"],
                    top_k=evaluation["top_k"], lexicon_threshold=evaluation["lexicon_threshold"],
                    lexicon_top=evaluation["lexicon_top"], name=manifest["name"],
                    allow_large=True, tests=manifest.get("tests", ()),
                    test_rule=manifest.get("test_phase", {}).get("rule", "luce"),
                    test_tau=manifest.get("test_phase", {}).get("tau"))
        study.tables = tables
        return study


def draw(directory: str | os.PathLike) -> list[Path]:
    """Draws the figures of the study saved in `directory` into it and lists
    them in its study.json; returns their paths."""
    from .. import plot

    root = Path(directory)
    study = Study.load(root, figures=False)
    manifest = saved.read_manifest(root)
    paths = plot.study_figures(study.tables, ["condition", *study.grid], root)
    try:
        files = dict(manifest.get("files", {}))
        files.update({p.name: sha256(p.read_bytes()) for p in paths})
        manifest["files"] = files
        store.write_atomic(root / MANIFEST, store._json(manifest))
    except OSError as error:
        raise StudyError(f"{root}: writing failed: {error.strerror or error}", 3) from None
    return paths


# Threads that make chunks' CSV lines (the library lets the lock go while it
# does), and how many chunks wait for theirs at most.
LINE_THREADS = 2
LINES_AHEAD = 4


def _written(output: store.Output, produced, collected: SummaryColumns) -> None:
    """Writes the chunks `produced` yields into `output`, their lines made
    on LINE_THREADS threads while the next chunks come, and gives their
    columns to `collected`.  Interrupted, what came is written first."""
    pending = collections.deque()

    def write(wait: bool) -> None:
        while pending and (wait or len(pending) > LINES_AHEAD or pending[0][1].done()):
            chunk, lines = pending.popleft()
            output.add_lines(chunk, lines.result())

    with concurrent.futures.ThreadPoolExecutor(
            LINE_THREADS, thread_name_prefix="unitlearn-lines") as pool:
        try:
            for chunk, columns in produced:
                pending.append((chunk, pool.submit(output.lines, columns)))
                collected.add(chunk, columns)
                write(wait=False)
        except KeyboardInterrupt:
            write(wait=True)
            raise
        write(wait=True)


class StudyInterrupted(StudyError):
    """Ctrl+C during a study written into a directory: what was written is
    kept for --resume."""

    def __init__(self, output: store.Output):
        super().__init__(f"interrupted after {output.runs_done:,} of "
                         f"{sum(c.runs for c in output.chunks):,} runs; {output.root} keeps "
                         f"them: run the same command with --resume to finish", 130)


def _whole(what: str, value) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{what} must be a whole number, not {value!r}")
    return int(value)


def _gold_json(c: Condition) -> bytes:
    gold = {"words": list(c.words), "part_words": list(c.part_words),
            "nonwords": list(c.nonwords), "tokens": list(c.tokens)}
    if c.sub_units:
        gold["sub_units"] = list(c.sub_units)
    if c.named:
        gold["named"] = {k: list(v) for k, v in c.named.items()}
    return (json.dumps(gold, ensure_ascii=True) + "\n").encode("ascii")


def _params_json(params) -> dict:
    out = {}
    for f in dataclasses.fields(params):
        if f.name in SET_BY_STUDY:
            continue
        value = getattr(params, f.name)
        out[f.name] = value if not isinstance(value, tuple) else list(value)
    return out


def _safe(name: str) -> str:
    return "".join(ch if ch.isalnum() or ch in "-_." else "_" for ch in name)
