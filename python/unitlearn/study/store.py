"""A study's directory: its tables written chunk by chunk as the runs end,
and resumed from what is on disk (reading a saved study back, and the
file names and checksums both sides share, are `saved`'s).

While a study runs, DIR/partial/ holds its tables as they grow
(<table>.csv, the header and then the chunks in run order), plan.json (what
study it is) and journal.jsonl: one line per chunk written, with the offset,
length and SHA-256 of its bytes in every table, written after those bytes.
A chunk that ends after the runs of a later one waits in memory for it (the
runs go out in order, so few wait).

At the end the tables move to DIR/<table>.csv, summary.csv and the figures
are written, and study.json last: a directory without study.json is not a
complete study, whatever else it holds.  Every file is written under a
temporary name and renamed, so a file is either whole or absent.

`--resume` (`Study.run(resume=DIR)`) checks every chunk the journal (or
study.json) lists against its checksum, keeps the ones that match, reruns
the others (a chunk's bytes are the same wherever and whenever it runs, so
a rerun chunk is written back in its place) and runs what is missing.
"""

from __future__ import annotations

import concurrent.futures
import hashlib
import json
import os
import shutil
from collections.abc import Callable, Sequence
from pathlib import Path

from . import csvfile, jsonfile
from .conditions import sha256
from .plan import Chunk
# Re-exported: these lived here before the directory's reading moved out.
from .saved import (JOURNAL, MANIFEST, MANIFEST_FORMAT, PARTIAL, PLAN, READ_FORMATS,
                    DirectoryTables, StudyError, checked, file_digest, read_manifest,
                    read_range, usable_directory, write_atomic)
from .tables import TABLES

__all__ = ["JOURNAL", "MANIFEST", "MANIFEST_FORMAT", "PARTIAL", "PLAN", "READ_FORMATS",
           "DirectoryTables", "Output", "StudyError", "checked", "read_manifest",
           "usable_directory", "write_atomic"]


class Output:
    """Writes a study's tables into `root` as its chunks come, in any order.

    `identity`: what study.json says of the study besides its tables (a
    resume must find the same).  `chunks`: the study's chunks.  `grid`: its
    grid (for the runs table's columns)."""

    def __init__(self, root: Path, identity: dict, chunks: Sequence[Chunk], grid: dict):
        self.root = Path(root)
        self.partial = self.root / PARTIAL
        self.identity = identity
        self.chunks = list(chunks)
        self.kinds = {name: csvfile.schema(name, grid) for name in TABLES}
        self.headers = {name: csvfile.header(name, grid) for name in TABLES}
        self.notes: list[str] = []
        self.entries: dict[int, dict] = {}   # chunk index -> {table: [offset, length, sha]}
        self.patches: set[int] = set()       # chunks on disk to write again in place
        self.waiting: dict[int, dict[str, bytes]] = {}
        self.next = 0                        # the first chunk not appended yet
        self.complete_mode = False           # resuming over a complete study
        self.files = {}
        self.digests = {}
        self.rehash = False                  # a chunk rewritten: checksum the files again
        self._digesting = concurrent.futures.ThreadPoolExecutor(
            1, thread_name_prefix="unitlearn-checksums")
        self._journaling: list[concurrent.futures.Future] = []
        self._journal_failed = False

    # --- Starting ---

    def start(self, resume: bool) -> list[Chunk]:
        """Makes the directory ready; returns the chunks to run."""
        usable_directory(self.root)
        try:
            if resume and self._resume_complete():
                pass
            elif resume and self._resume_partial():
                pass
            else:
                if resume:
                    self.notes.append(f"{self.root}: nothing to resume: the study starts anew")
                self._fresh()
        except OSError as error:
            raise StudyError(f"{self.root}: cannot write there: {error.strerror or error}",
                             3) from None
        todo = sorted(self.patches) + list(range(self.next, len(self.chunks)))
        return [self.chunks[i] for i in todo]

    def _fresh(self) -> None:
        if self.partial.exists():
            shutil.rmtree(self.partial)
        self.partial.mkdir()
        write_atomic(self.partial / PLAN, _json(self.identity))
        for name in TABLES:
            write_atomic(self.partial / f"{name}.csv", self.headers[name])
        write_atomic(self.partial / JOURNAL, b"")
        self._open(self.partial)
        for name in TABLES:
            self.digests[name].update(self.headers[name])

    def _open(self, where: Path) -> None:
        for name in TABLES:
            self.files[name] = open(where / f"{name}.csv", "r+b")
            self.files[name].seek(0, os.SEEK_END)
            if not self.complete_mode:
                self.digests[name] = hashlib.sha256()
        if not self.complete_mode:
            self.journal = open(self.partial / JOURNAL, "ab")

    def _same_study(self, found: dict, where: Path) -> None:
        mine = {k: v for k, v in self.identity.items() if k != "program_version"}
        theirs = {k: v for k, v in found.items() if k in mine}
        if theirs != mine:
            differing = sorted(k for k in mine if theirs.get(k) != mine[k])
            raise StudyError(f"{where}: holds another study (it differs in "
                             f"{', '.join(differing)}); give another --out, or run without "
                             f"--resume to replace it")

    def _resume_complete(self) -> bool:
        path = self.root / MANIFEST
        if not path.exists():
            return False
        try:
            manifest = read_manifest(self.root)
        except StudyError as error:
            self.notes.append(f"{error}: its tables cannot be checked")
            return False
        self._same_study(manifest, path)
        chunk_runs = [[c.first, c.last] for c in self.chunks]
        tables = manifest.get("tables", {})
        if manifest.get("chunks") != chunk_runs or set(tables) != set(TABLES) or any(
                not (self.root / t["file"]).is_file()
                or (self.root / t["file"]).stat().st_size < t["bytes"]
                for t in tables.values()):
            self.notes.append(f"{path}: its tables are not those of this version's chunks or "
                              f"not whole: the study runs again")
            return False
        self.complete_mode = True
        # Bytes past the last chunk (an editor's or a tool's line added at
        # the end) are no part of any chunk: cut them, keep the chunks.
        for t in tables.values():
            path = self.root / t["file"]
            extra = path.stat().st_size - t["bytes"]
            if extra > 0:
                os.truncate(path, t["bytes"])
                self.notes.append(f"{path}: {extra:,} bytes past its last chunk were cut")
        self._check_headers(self.root)
        self._open(self.root)
        for name in TABLES:
            f = self.files[name]
            spans = tables[name]["chunks"]
            for index, (offset, length, digest) in enumerate(spans):
                self.entries.setdefault(index, {})[name] = [offset, length, digest]
                data = read_range(f, offset, length)
                if data is None or sha256(data) != digest:
                    self.patches.add(index)
        self.next = len(self.chunks)
        self._say_patches(verified=len(self.chunks))
        return True

    def _resume_partial(self) -> bool:
        plan = self.partial / PLAN
        if not plan.exists():
            return False
        try:
            found = json.loads(plan.read_bytes())
        except ValueError:
            return False
        self._same_study(found, plan)
        for name in TABLES:
            # A study stopped while it was being finished: its tables had
            # moved into place before study.json was written.
            if not (self.partial / f"{name}.csv").exists() and (self.root / f"{name}.csv").exists():
                os.replace(self.root / f"{name}.csv", self.partial / f"{name}.csv")
        if not all((self.partial / f"{name}.csv").is_file() for name in TABLES):
            return False  # stopped before its tables were begun
        self._check_headers(self.partial)
        entries = []
        journal = self.partial / JOURNAL
        if journal.exists():
            for line in journal.read_bytes().split(b"\n"):
                try:
                    entries.append(json.loads(line))
                except ValueError:
                    break  # a line cut short by a kill: it and what follows are not taken
        ends = {}
        kept = 0
        with _OpenTables(self.partial) as files:
            for entry in entries:
                index = entry.get("chunk")
                if index != kept or index >= len(self.chunks) or \
                        [entry.get("first"), entry.get("last")] != \
                        [self.chunks[index].first, self.chunks[index].last]:
                    break
                spans = entry["tables"]
                if any(spans[n][0] + spans[n][1] > files[n][1] for n in TABLES):
                    break  # its bytes were not all written
                for name in TABLES:
                    offset, length, digest = spans[name]
                    data = read_range(files[name][0], offset, length)
                    if sha256(data) != digest:
                        self.patches.add(index)
                    ends[name] = offset + length
                self.entries[index] = spans
                kept += 1
        self.next = kept
        self.rehash = self.rehash or bool(self.patches)
        # What lies past the last chunk kept is a part of one: cut it off.
        for name in TABLES:
            with open(self.partial / f"{name}.csv", "r+b") as f:
                f.truncate(ends.get(name, len(self.headers[name])))
        write_atomic(journal, b"".join(_json_line(i, self.chunks[i], self.entries[i])
                                       for i in range(kept)))
        self._open(self.partial)
        if not self.rehash:
            # The running checksums need the bytes kept, read once.
            for name in TABLES:
                with open(self.partial / f"{name}.csv", "rb") as f:
                    while block := f.read(1 << 22):
                        self.digests[name].update(block)
        self.notes.append(f"{self.root}: resumed: {kept} of {len(self.chunks)} chunks "
                          f"({sum(self.chunks[i].runs for i in range(kept)):,} runs) on disk")
        self._say_patches(verified=kept)
        return True

    def _check_headers(self, where: Path) -> None:
        """Writes back a table's header line when its bytes changed: no
        chunk's checksum covers it, and it is the same for every study of
        this grid."""
        for name in TABLES:
            header = self.headers[name]
            with open(where / f"{name}.csv", "r+b") as f:
                if f.read(len(header)) != header:
                    f.seek(0)
                    f.write(header)
                    self.rehash = True
                    self.notes.append(f"{self.root}: the header line of {name}.csv had changed: "
                                      f"written again")

    def _say_patches(self, verified: int) -> None:
        for index in sorted(self.patches):
            chunk = self.chunks[index]
            self.notes.append(f"{self.root}: chunk {index + 1} (runs {chunk.first}-{chunk.last}) "
                              f"does not match its checksum: it runs again")
        if self.complete_mode and not self.patches:
            self.notes.append(f"{self.root}: the study is complete: {verified} chunks match "
                              f"their checksums")

    # --- Writing ---

    def lines(self, tables: dict) -> dict[str, bytes]:
        """The CSV lines of each table of a chunk, from its columns (as
        `scoring.run_batch` gives them); any thread may make them."""
        return {name: csvfile.native_lines(tables[name], self.kinds[name]) for name in TABLES}

    def add(self, chunk: Chunk, tables: dict) -> None:
        """Takes the columns of a chunk's runs (as `scoring.run_batch` gives
        them) and writes them when the chunks before it are written."""
        self.add_lines(chunk, self.lines(tables))

    def add_lines(self, chunk: Chunk, data: dict[str, bytes]) -> None:
        """`add` with the chunk's lines made (`lines`)."""
        try:
            if chunk.index in self.patches:
                self._patch(chunk, data)
                return
            self.waiting[chunk.index] = data
            while self.next in self.waiting:
                self._append(self.next, self.waiting.pop(self.next))
                self.next += 1
        except OSError as error:
            raise self.write_failure(error) from None

    def write_failure(self, error: OSError) -> StudyError:
        done = sum(self.chunks[i].runs for i in range(self.next))
        return StudyError(f"{self.root}: writing failed: {error.strerror or error}; the "
                          f"{done:,} runs written are kept: run again with --resume", 3)

    def _append(self, index: int, data: dict[str, bytes]) -> None:
        self._check_journal()
        offsets = {}
        for name in TABLES:
            f = self.files[name]
            offsets[name] = f.tell()
            f.write(data[name])
            f.flush()
        # The checksums and the journal's line on a thread of their own, in
        # order: a checksum lets the lock go, so the next chunk comes
        # meanwhile.  A line follows its chunk's bytes, so the journal never
        # lists what is not on disk.
        self._journaling.append(self._digesting.submit(self._journal, index, offsets, data))

    def _journal(self, index: int, offsets: dict[str, int], data: dict[str, bytes]) -> None:
        # After a line failed, no later one is written: the journal lists
        # chunks without a gap.
        if self._journal_failed:
            return
        try:
            spans = {}
            for name in TABLES:
                self.digests[name].update(data[name])
                spans[name] = [offsets[name], len(data[name]), sha256(data[name])]
            self.entries[index] = spans
            self.journal.write(_json_line(index, self.chunks[index], spans))
            self.journal.flush()
        except BaseException:
            self._journal_failed = True
            raise

    def _check_journal(self, wait: bool = False) -> None:
        """Raises what writing the journal met (an OSError), once known."""
        pending = []
        for future in self._journaling:
            if wait or future.done():
                future.result()
            else:
                pending.append(future)
        self._journaling = pending

    def _patch(self, chunk: Chunk, data: dict[str, bytes]) -> None:
        spans = self.entries[chunk.index]
        for name in TABLES:
            offset, length, digest = spans[name]
            if len(data[name]) != length or sha256(data[name]) != digest:
                raise StudyError(f"{self.root}: chunk {chunk.index + 1} (runs {chunk.first}-"
                                 f"{chunk.last}) ran again gave other {name} bytes than those "
                                 f"recorded: the study cannot be resumed here", 3)
            f = self.files[name]
            f.seek(offset)
            f.write(data[name])
            f.flush()
            f.seek(0, os.SEEK_END)
        self.patches.discard(chunk.index)

    @property
    def runs_done(self) -> int:
        return sum(self.chunks[i].runs for i in range(self.next)
                   if i not in self.patches)

    def close(self) -> None:
        self._digesting.shutdown(wait=True)
        for f in self.files.values():
            f.close()
        if hasattr(self, "journal"):
            self.journal.close()

    # --- Ending ---

    def finish(self, conditions: dict[str, bytes],
               extras: Callable[[Path], dict[str, str]] | None) -> dict:
        """Moves the tables into place, writes the conditions' files, what
        `extras(root)` writes (summary, figures: it returns their names and
        checksums) and study.json last."""
        assert self.next == len(self.chunks) and not self.patches and not self.waiting
        try:
            self._check_journal(wait=True)
        except OSError as error:
            raise self.write_failure(error) from None
        self.close()
        try:
            if not self.complete_mode:
                (self.root / MANIFEST).unlink(missing_ok=True)
            whole = {}
            for name in TABLES:
                source = (self.root if self.complete_mode else self.partial) / f"{name}.csv"
                whole[name] = file_digest(source) if self.complete_mode or self.rehash \
                    else self.digests[name].hexdigest()
                if not self.complete_mode:
                    os.replace(source, self.root / f"{name}.csv")
            for relative, data in conditions.items():
                (self.root / relative).parent.mkdir(parents=True, exist_ok=True)
                write_atomic(self.root / relative, data)
            manifest = dict(self.identity)
            manifest["chunks"] = [[c.first, c.last] for c in self.chunks]
            manifest["tables"] = {name: {
                "file": f"{name}.csv", "sha256": whole[name],
                "bytes": (self.root / f"{name}.csv").stat().st_size,
                "header_bytes": len(self.headers[name]),
                "chunks": [self.entries[i][name] for i in range(len(self.chunks))]}
                for name in TABLES}
            manifest["files"] = extras(self.root) if extras else {}
            write_atomic(self.root / MANIFEST, _json(manifest))
        except OSError as error:
            raise StudyError(f"{self.root}: writing failed: {error.strerror or error}; every "
                             f"run is on disk: run again with --resume to finish", 3) from None
        shutil.rmtree(self.partial, ignore_errors=True)
        return manifest


class _OpenTables:
    """The partial tables open for reading, with their sizes."""

    def __init__(self, where: Path):
        self.where = where

    def __enter__(self):
        self.files = {}
        for name in TABLES:
            path = self.where / f"{name}.csv"
            f = open(path, "rb")
            self.files[name] = (f, os.fstat(f.fileno()).st_size)
        return self.files

    def __exit__(self, *_):
        for f, _ in self.files.values():
            f.close()


def _json(value) -> bytes:
    return jsonfile.dumps(value)


def _json_line(index: int, chunk: Chunk, spans: dict) -> bytes:
    return (json.dumps({"chunk": index, "first": chunk.first, "last": chunk.last,
                        "tables": spans}, separators=(",", ":")) + "\n").encode("utf-8")
